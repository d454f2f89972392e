// Fuzzes a text file's whole road: decoding any bytes, the plain-text reader's headings and
// lines, and the chunks the import makes of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chunker/sentences.hpp"
#include "parse/decode.hpp"
#include "parse/pipeline.hpp"
#include "parse/plain_text.hpp"
#include "util/utf.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') || c == 0x7F)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt;
  if (size == 0) return 0;
  // The first byte picks the chunk length; the rest is the file.
  const std::uint64_t max_len = std::uint64_t{data[0]} * 8;
  const std::string text =
      decode_text(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  check(is_valid_utf8(text));
  check(!has_control(text));
  DocBlocks blocks = parse_plain_text(text, "fallback");
  const ParsedDoc parsed = chunk_doc_blocks(std::move(blocks), "fallback", SkipConfig{}, max_len);
  const std::size_t limit = 2 * chunk_length(max_len);
  for (std::size_t k = 0; k < parsed.chunks.size(); ++k) {
    check(parsed.chunks[k].i == k);
    check(!parsed.chunks[k].text.empty() && is_valid_utf8(parsed.chunks[k].text));
    check(count_scalars(parsed.chunks[k].text) <= limit);
    check(!has_control(parsed.chunks[k].text));
  }
  for (const TocEntry& e : parsed.toc) check(e.chunk <= parsed.chunks.size());
  return 0;
}
