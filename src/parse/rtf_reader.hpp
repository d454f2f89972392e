#pragma once
// Rich Text Format to blocks: the text is pulled out of the markup and read as plain text.

#include <string>
#include <string_view>

#include "parse/blocks.hpp"

namespace zelt {

// The document text without markup, skipped destinations and control words; never fails.
std::string extract_rtf_text(std::string_view rtf);

DocBlocks parse_rtf(std::string_view text, const std::string& default_title);

}  // namespace zelt
