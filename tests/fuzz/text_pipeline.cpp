// Decoding, sentence splitting, packing and cleaning on arbitrary bytes. Besides crashes and
// sanitizer reports it checks the promises the later steps rely on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chunker/clean.hpp"
#include "chunker/sentences.hpp"
#include "parse/decode.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt;
  if (size == 0) return 0;
  // The first byte picks the switches and the chunk length; the rest is the file.
  const std::uint8_t knobs = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string text = decode_text(bytes);
  check(is_valid_utf8(text));

  const std::string paragraph = collapse_whitespace(text);
  check(paragraph.size() <= text.size());
  check(paragraph.find("  ") == std::string::npos);
  check(trim(paragraph).size() == paragraph.size());

  const std::vector<std::string> sentences = split_sentences(paragraph);
  std::string joined;
  for (const auto& s : sentences) joined += s;
  check(paragraph.starts_with(joined));
  check(trim(std::string_view(paragraph).substr(joined.size())).empty());

  SkipConfig skip;
  skip.urls = knobs & 1;
  skip.emails = knobs & 2;
  skip.footnotes = knobs & 4;
  skip.numbers = knobs & 8;
  const std::size_t max_len = chunk_length(std::uint64_t{knobs} * 8);

  std::vector<Chunk> chunks;
  pack_sentences(sentences, max_len, chunks, skip);
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const Chunk& c = chunks[k];
    check(c.i == k);
    check(!c.text.empty() && is_valid_utf8(c.text));
    check(trim(c.text).size() == c.text.size());
    check(count_scalars(c.text) <= 2 * max_len);
    check(c.heading == 0);
    const std::size_t units = count_utf16_units(c.text);
    for (const auto& o : c.omitted) {
      check(o.len == 0 && !o.s.empty());
      check(o.at <= units + 1);
    }
  }

  // One chunk from the whole paragraph: putting every cut back where its span says gives the
  // paragraph again (up to the spaces a cut takes along or the final trim drops).
  std::vector<Chunk> one;
  push_text_chunk(one, paragraph, skip);
  if (!one.empty()) {
    const std::u16string out = utf8_to_utf16(one[0].text);
    std::u16string rebuilt;
    std::size_t pos = 0;
    for (const auto& o : one[0].omitted) {
      const std::size_t at = std::min<std::size_t>(o.at, out.size());
      check(at >= pos);
      rebuilt += out.substr(pos, at - pos);
      rebuilt += utf8_to_utf16(o.s);
      pos = at;
    }
    rebuilt += out.substr(pos);
    check(without_spaces(utf16_to_utf8(rebuilt)) == without_spaces(paragraph));
  }
  return 0;
}
