#include "parse/block_chunks.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace zelt {
namespace {

// A long document is cut in parts side by side: joined, the parts must number their chunks and
// their blocks' first chunks as one thread does, also where a block gives no chunk or several.
TEST(ChunkBlocks, PartsOnThreadsJoinAsOneThreadCutsThem) {
  const std::string long_paragraph = [] {
    std::string text;
    for (int i = 0; i < 40; ++i)
      text += "A sentence of a long paragraph, number " + std::to_string(i) + ". ";
    return text;
  }();
  const Block kinds[] = {
      {"A short paragraph. It has two sentences.", BlockKind::Paragraph, 0},
      {"Chapter heading", BlockKind::Heading, 2},
      {"   ", BlockKind::Paragraph, 0},
      {long_paragraph, BlockKind::Paragraph, 0},
      {"int main() {\n  return 0;\n}", BlockKind::Code, 0},
      {"A quoted line.", BlockKind::Quote, 0},
      {"cell | cell", BlockKind::Table, 0},
      {"Control\x01 characters\x02  inside, see https://example.org/x and 1234567.",
       BlockKind::Paragraph, 0},
      {"", BlockKind::Heading, 1},
  };
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < 1500; ++i)
    blocks.push_back(kinds[(i * 7 + i / 11) % std::size(kinds)]);
  std::vector<Block> copy = blocks;

  const BlockChunks one = chunk_blocks(blocks, SkipConfig{}, 200, 1);
  const BlockChunks four = chunk_blocks(copy, SkipConfig{}, 200, 4);
  ASSERT_GT(one.chunks.size(), blocks.size());
  EXPECT_EQ(four.chunks, one.chunks);
  EXPECT_EQ(four.first_chunk, one.first_chunk);
  for (std::size_t i = 0; i < one.chunks.size(); ++i) ASSERT_EQ(one.chunks[i].i, i);
  EXPECT_TRUE(copy[5].text.empty());  // taken over
}

}  // namespace
}  // namespace zelt
