#pragma once
// Legacy Word documents (.doc), through the antiword and catdoc converters to blocks.

#include <filesystem>
#include <string>

#include "parse/blocks.hpp"
#include "util/result.hpp"

namespace zelt {

Result<DocBlocks> parse_doc_legacy(const std::filesystem::path& path, const std::string& default_title);

}  // namespace zelt
