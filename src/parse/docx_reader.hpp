#pragma once
// Word 2007+ documents (DOCX) to blocks.

#include <filesystem>
#include <string>

#include "parse/blocks.hpp"
#include "util/result.hpp"

namespace zelt {

Result<DocBlocks> parse_docx(const std::filesystem::path& path, const std::string& default_title);

}  // namespace zelt
