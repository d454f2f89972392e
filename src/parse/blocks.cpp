/*
 * Closes a buffered paragraph as a Paragraph block, skipping one that is only white space.
 */
#include "parse/blocks.hpp"

#include "parse/decode.hpp"

namespace zelt {

void push_paragraph_block(std::vector<Block>& blocks, std::string& buffer) {
  // Collapsing trims the ends, so a buffer holding only white space gives empty text.
  std::string text = collapse_whitespace(buffer);
  if (!text.empty()) blocks.push_back(Block{std::move(text), BlockKind::Paragraph, 0});
  buffer.clear();
}

}  // namespace zelt
