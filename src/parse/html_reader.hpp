#pragma once
// Web pages (htm, html, xht, xhtml files and EPUB chapters) to blocks.

#include <string>
#include <string_view>
#include <vector>

#include "parse/blocks.hpp"

namespace zelt {

struct HtmlBlocks {
  std::string title;  // the last "title" element closed in the page
  std::vector<Block> blocks;
  std::vector<BlockTocEntry> toc;  // one entry per heading, pointing at its Paragraph block
};

// One forward walk over the page's markup; never fails. Markup it cannot follow is skipped,
// or ends the walk with what was read so far.
HtmlBlocks parse_html_blocks(std::string_view text);

}  // namespace zelt
