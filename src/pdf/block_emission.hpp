#pragma once
// Paragraphs and their heading levels to the document's blocks, with a first contents list:
// one entry per heading and per paragraph that opens with a section label; figure captions
// carry the image mark.

#include <cstdint>
#include <vector>

#include "parse/blocks.hpp"
#include "pdf/paragraphs.hpp"

namespace zelt::pdf {

struct EmittedBlocks {
  std::vector<Block> blocks;  // block i belongs to paragraph i
  std::vector<BlockTocEntry> toc;
};

// A long list is emitted on up to `threads` threads.
EmittedBlocks emit_blocks(const std::vector<PdfParagraph>& paragraphs,
                          const std::vector<std::uint8_t>& heading_levels, unsigned threads = 1);

}  // namespace zelt::pdf
