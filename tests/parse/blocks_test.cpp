/*
 * Tests push_paragraph_block, which turns the buffer's text into one Paragraph block with
 * white-space runs collapsed to single spaces and the ends trimmed, then empties the buffer; white
 * space alone gives no block.
 */
#include "parse/blocks.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(PushParagraphBlock, CollapsesWhiteSpaceAndEmptiesBuffer) {
  std::vector<Block> blocks;
  // The newline-plus-space and the double tab each become one space.
  std::string buffer = " one\n two\t\tthree ";
  push_paragraph_block(blocks, buffer);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "one two three");
  EXPECT_EQ(blocks[0].kind, BlockKind::Paragraph);
  EXPECT_TRUE(buffer.empty());
  push_paragraph_block(blocks, buffer);  // second call finds the buffer empty
  EXPECT_EQ(blocks.size(), 1u);
}

TEST(PushParagraphBlock, WhiteSpaceOnlyAppendsNothing) {
  std::vector<Block> blocks;
  // Still cleared, so the next paragraph starts empty.
  std::string buffer = " \t\r\n ";
  push_paragraph_block(blocks, buffer);
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace zelt
