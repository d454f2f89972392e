// Fuzzes the RTF reader and what the import does with its blocks: no input may crash or hang
// it, and the chunks keep the promises the player relies on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parse/pipeline.hpp"
#include "parse/rtf_reader.hpp"
#include "util/utf.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(is_valid_utf8(extract_rtf_text(input)));
  DocBlocks blocks = parse_rtf(input, "fallback");
  for (const Block& b : blocks.blocks) check(is_valid_utf8(b.text));
  const ParsedDoc parsed = chunk_doc_blocks(std::move(blocks), "fallback", SkipConfig{}, 80);
  check(!parsed.title.empty());
  for (std::size_t k = 0; k < parsed.chunks.size(); ++k) {
    check(parsed.chunks[k].i == k);
    check(is_valid_utf8(parsed.chunks[k].text));
    check(count_scalars(parsed.chunks[k].text) <= 160);
  }
  for (const TocEntry& e : parsed.toc) check(e.chunk <= parsed.chunks.size());
  return 0;
}
