#pragma once
// OpenDocument text (ODT) to blocks.

#include <filesystem>
#include <string>

#include "parse/blocks.hpp"
#include "util/result.hpp"

namespace zelt {

Result<DocBlocks> parse_odt(const std::filesystem::path& path, const std::string& default_title);

}  // namespace zelt
