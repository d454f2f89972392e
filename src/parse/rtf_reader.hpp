#pragma once
// Rich Text Format to blocks: the text is pulled out of the markup and read as plain text.

#include <string>
#include <string_view>

#include "parse/blocks.hpp"

namespace zelt {

DocBlocks parse_rtf(std::string_view text, const std::string& default_title);

}  // namespace zelt
