#include "commands/cut_spans.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "util/utf.hpp"

namespace zelt {

namespace {

using Stretch = std::pair<std::size_t, std::size_t>;  // byte offsets [start, end)

std::uint32_t to_u32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

}  // namespace

std::vector<Omitted> mark_cut_spans(std::string_view text, std::span<const Regex* const> rules) {
  if (rules.empty() || !is_valid_utf8(text)) return {};
  std::vector<Stretch> found;
  for (const Regex* rule : rules) {
    Status searched = rule->for_each_match_in_valid_utf8(text, [&](const RegexMatch& m) {
      if (m.end > m.start) found.emplace_back(m.start, m.end);
      return true;
    });
    if (!searched) return {};
  }
  if (found.empty()) return {};

  std::sort(found.begin(), found.end());
  std::vector<Stretch> merged;
  for (const Stretch& s : found) {
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }

  // Byte offsets to UTF-16 units in one walk over the text. The matches end on character
  // boundaries of valid UTF-8 (the search checked it), so counting lead bytes is enough: each
  // starts one unit, a four-byte one (above U+FFFF) two.
  std::vector<Omitted> out;
  out.reserve(merged.size());
  std::size_t pos = 0;
  std::size_t units = 0;
  auto walk_to = [&](std::size_t target) {
    for (; pos < target; ++pos) {
      const auto b = static_cast<unsigned char>(text[pos]);
      if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
  };
  for (const Stretch& s : merged) {
    const std::size_t at = walk_to(s.first);
    const std::size_t end = walk_to(s.second);
    out.push_back(Omitted{to_u32(at), to_u32(end - at), "", "cut"});
  }
  return out;
}

}  // namespace zelt
