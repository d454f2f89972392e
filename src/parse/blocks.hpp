#pragma once
// The intermediate form every format reader produces and the import pipeline consumes.

#include <cstdint>
#include <string>
#include <vector>

namespace zelt {

enum class BlockKind : std::uint8_t { Paragraph = 0, Quote = 1, Code = 2, Table = 3, Heading = 4 };

struct Block {
  std::string text;
  BlockKind kind = BlockKind::Paragraph;
  std::uint8_t level = 0;  // read only for headings
};

struct BlockTocEntry {
  std::string title;
  std::uint8_t level = 1;
  std::uint32_t block = 0;  // position in DocBlocks::blocks
};

struct DocBlocks {
  std::string title;
  std::string author;
  std::vector<Block> blocks;
  std::vector<BlockTocEntry> toc;
  std::vector<std::uint32_t> unreadable_pages;  // pages (from 1) the reader could not read whole
};

// Closes a paragraph collected piece by piece: appends its collapsed text as a Paragraph when
// it is not empty, and empties the buffer either way.
void push_paragraph_block(std::vector<Block>& blocks, std::string& buffer);

}  // namespace zelt
