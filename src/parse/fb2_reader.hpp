#pragma once
// FictionBook 2 books (fb2 files) to blocks.

#include <string_view>

#include "parse/blocks.hpp"

namespace zelt {

// Title and author from the description, one Paragraph per paragraph of the bodies (the notes
// body aside), one table-of-contents entry per section title. Never fails; the default title
// stands in when the book names none.
DocBlocks parse_fb2(std::string_view text, std::string_view default_title);

}  // namespace zelt
