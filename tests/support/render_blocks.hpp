#pragma once
// A reader's result on one line, for comparing in tests.

#include <string>

#include "parse/blocks.hpp"

namespace zelt::test {

// "title=..|author=..", then each block ("|text" for a paragraph, "|T:text" for a table row,
// "|Q:", "|C:", "|H:" for the other kinds), then each toc entry as "|#title/level/block".
inline std::string render_blocks(const DocBlocks& r) {
  std::string out = "title=" + r.title + "|author=" + r.author;
  for (const Block& b : r.blocks) {
    static constexpr const char* kPrefix[] = {"|", "|Q:", "|C:", "|T:", "|H:"};
    auto kind = static_cast<unsigned>(b.kind);
    out += (kind < 5 ? kPrefix[kind] : "|?:") + b.text;
  }
  for (const BlockTocEntry& e : r.toc) {
    out += "|#" + e.title + "/" + std::to_string(e.level) + "/" + std::to_string(e.block);
  }
  return out;
}

}  // namespace zelt::test
