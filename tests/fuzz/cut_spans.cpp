// Fuzzes the marking of cut stretches over arbitrary text: nothing may crash it; on valid UTF-8
// every stretch is non-empty, inside the text, on character boundaries, and the stretches are in
// order with a gap between each two (overlapping and touching ones are merged).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/cut_spans.hpp"
#include "util/utf.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::vector<const zelt::Regex*>& rules() {
  static const std::vector<zelt::Regex> compiled = [] {
    std::vector<zelt::Regex> out;
    for (const char* p : {"a+", "\\p{L}{2}", "\\d", "x*", "(?i)ab|b", ".", "\\s+\\S", "(?=c)",
                          "\\(англ\\. [^)]*\\)", "[\\x{1F600}-\\x{1F64F}]."}) {
      out.push_back(*zelt::Regex::compile(p));
    }
    return out;
  }();
  static const std::vector<const zelt::Regex*> pointers = [] {
    std::vector<const zelt::Regex*> out;
    for (const auto& r : compiled) out.push_back(&r);
    return out;
  }();
  return pointers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks which rules take part.
  std::vector<const zelt::Regex*> chosen;
  const unsigned mask = size > 0 ? data[0] : 0xFF;
  for (std::size_t i = 0; i < rules().size(); ++i)
    if (mask & (1u << (i % 8))) chosen.push_back(rules()[i]);

  const auto spans = zelt::mark_cut_spans(text, chosen);
  if (!zelt::is_valid_utf8(text)) {
    check(spans.empty());
    return 0;
  }
  const std::u16string units = zelt::utf8_to_utf16(text);
  auto boundary = [&](std::size_t at) {
    return at <= units.size() && (at == units.size() || units[at] < 0xDC00 || units[at] > 0xDFFF);
  };
  std::size_t previous_end = 0;
  bool first = true;
  for (const auto& o : spans) {
    check(o.len > 0 && o.s.empty() && o.kind == "cut");
    check(boundary(o.at) && boundary(std::size_t{o.at} + o.len));
    check(first || o.at > previous_end);
    previous_end = std::size_t{o.at} + o.len;
    first = false;
  }
  return 0;
}
