#include "pdf/page_furniture.hpp"

#include <array>
#include <set>

#include "pdf/text_chars.hpp"

namespace zelt::pdf {

namespace {

constexpr double kTopZone = 0.075;     // share of the page height from the top
constexpr double kBottomZone = 0.885;  // lines below this share are in the bottom zone

bool is_number_frame(char32_t c) {
  return is_white(c) || c == U'-' || c == U'\u2013' || c == U'\u2014';
}

}  // namespace

std::optional<std::uint32_t> parse_page_number(std::string_view text) {
  const std::u32string chars = to_chars(text);
  std::u32string_view t(chars);
  while (!t.empty() && is_number_frame(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_number_frame(t.back())) t.remove_suffix(1);

  // Only digits survive below, and they lower-case to themselves, so the lower-cased form can
  // stand for t from here on.
  std::u32string lowered = lower(t);
  std::u32string_view rest(lowered);
  // "стp." is the Cyrillic word typed with a Latin p, common in converted documents.
  static constexpr std::array<std::u32string_view, 5> kPrefixes = {U"стр.", U"стp.", U"с.", U"page",
                                                                   U"p."};
  for (std::u32string_view prefix : kPrefixes) {
    if (rest.starts_with(prefix)) {
      rest = trim(rest.substr(prefix.size()));
      break;
    }
  }
  while (!rest.empty() && rest.back() == U'.') rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char32_t c : rest) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - U'0');
  }
  return value;
}

std::string running_header_key(std::string_view text) {
  std::u32string lowered = lower(to_chars(text));
  for (char32_t& c : lowered) {
    if (is_ascii_digit(c)) c = U'#';
  }
  std::u32string key;
  for (std::u32string_view word : split_words(lowered)) {
    if (!key.empty()) key += U' ';
    key += word;
  }
  return to_utf8(key);
}

PageNumbering find_page_numbers(const std::vector<PdfLine>& lines,
                                const std::map<std::uint32_t, double>& page_heights) {
  PageNumbering result;
  result.in_margin.assign(lines.size(), false);
  std::map<std::int64_t, std::uint32_t> offset_votes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PdfLine& line = lines[i];
    if (trim(to_chars(line.text)).empty()) continue;
    const auto height = page_heights.find(line.page);
    const double h = height == page_heights.end() ? kDefaultPageHeight : height->second;
    if (line.y < kTopZone * h) {
      result.in_margin[i] = true;  // numbers in the top zone do not vote
    } else if (line.y > kBottomZone * h) {
      result.in_margin[i] = true;
      if (const auto n = parse_page_number(line.text)) {
        ++offset_votes[static_cast<std::int64_t>(*n) - static_cast<std::int64_t>(line.page)];
      }
    }
  }
  // Most votes wins; the map runs in ascending order, so a tie keeps the smallest offset.
  std::uint32_t best_votes = 0;
  for (const auto& [offset, votes] : offset_votes) {
    if (votes > best_votes) {
      best_votes = votes;
      result.page_number_offset = offset;
    }
  }
  if (best_votes < 2) result.page_number_offset = 0;
  return result;
}

void find_running_headers(std::vector<PdfLine>& lines, const std::vector<bool>& in_margin,
                          std::uint32_t last_page) {
  const auto marked = [&](std::size_t i) { return i < in_margin.size() && in_margin[i]; };
  std::vector<std::optional<std::uint32_t>> numbers(lines.size());
  std::vector<std::string> keys(lines.size());
  std::map<std::string, std::set<std::uint32_t>> pages_by_key;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!marked(i)) continue;
    numbers[i] = parse_page_number(lines[i].text);
    if (numbers[i]) continue;
    keys[i] = running_header_key(lines[i].text);
    pages_by_key[keys[i]].insert(lines[i].page);
  }

  std::vector<PdfLine> kept;
  kept.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool remove = false;
    if (marked(i)) {
      if (numbers[i]) {
        remove = true;
      } else {
        const std::uint64_t n = pages_by_key[keys[i]].size();
        remove = n >= 3 && 4 * n >= last_page;
      }
    }
    if (!remove) kept.push_back(std::move(lines[i]));
  }
  lines = std::move(kept);
}

}  // namespace zelt::pdf
