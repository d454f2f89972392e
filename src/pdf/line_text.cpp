#include "pdf/line_text.hpp"

#include <algorithm>

#include "pdf/text_chars.hpp"

namespace zelt::pdf {

bool starts_with_bullet(std::string_view text) {
  const std::u32string chars = to_chars(text);
  const std::u32string_view t = trim_start(chars);
  if (t.empty()) return false;
  if (t[0] == U'\u2022') return true;
  const bool dash = t[0] == U'\u2212' || t[0] == U'\u2013' || t[0] == U'-' || t[0] == U'\u2014';
  return dash && t.size() > 1 && t[1] == U' ';
}

double upper_case_ratio(std::string_view text) {
  std::size_t letters = 0;
  std::size_t upper = 0;
  for (char32_t c : to_chars(text)) {
    if (!is_letter(c)) continue;
    ++letters;
    if (is_upper(c)) ++upper;
  }
  return letters == 0 ? 0.0 : static_cast<double>(upper) / static_cast<double>(letters);
}

std::optional<int> numbered_heading_level(std::string_view text) {
  const std::u32string chars = to_chars(text);
  const std::u32string_view t = trim_start(chars);
  std::size_t i = 0;
  int groups = 0;
  while (true) {
    const std::size_t start = i;
    while (i < t.size() && i - start < 3 && is_ascii_digit(t[i])) ++i;
    if (i == start) break;  // only the first group can be missing: a full stop led here
    ++groups;
    if (i < t.size() && t[i] == U'.') {
      ++i;
      if (i < t.size() && is_ascii_digit(t[i])) continue;
    }
    break;
  }
  if (groups < 2 || groups > 4) return std::nullopt;
  const std::u32string_view rest = trim_start(t.substr(i));
  if (rest.empty() || !is_letter(rest[0])) return std::nullopt;
  return groups;
}

bool looks_like_url(std::string_view text) {
  const std::u32string chars = to_chars(text);
  if (chars.find(U'%') != std::u32string::npos) return true;
  if (lower(chars).find(U"http") != std::u32string::npos) return true;
  if (chars.find(U'@') != std::u32string::npos) return true;
  const auto words = split_words(chars);
  return std::ranges::any_of(words, [](std::u32string_view w) { return w.size() >= 23; });
}

bool is_heading_candidate(const PdfLine& line, double body_font_size) {
  const std::u32string chars = to_chars(line.text);
  const std::u32string_view t = trim(chars);
  if (t.empty() || t.size() > 120) return false;
  const std::string text = to_utf8(t);
  if (looks_like_url(text)) return false;
  if (numbered_heading_level(text)) return true;
  if (line.size >= 1.22 * body_font_size) return true;
  if (upper_case_ratio(text) < 0.8) return false;
  const auto mean = mean_word_length(t);
  return mean && *mean >= 2.5;
}

std::string join_line(std::string_view paragraph, std::string_view line) {
  const std::u32string a_chars = to_chars(paragraph);
  const std::u32string b_chars = to_chars(line);
  const std::u32string_view a = trim_end(a_chars);
  const std::u32string_view b = trim_start(b_chars);
  if (!a.empty() && a.back() == U'-' && !b.empty() && is_letter(b[0]) && is_lower(b[0])) {
    const std::u32string_view stem = a.substr(0, a.size() - 1);
    const auto letters = std::ranges::count_if(stem, is_letter);
    const bool compound =
        letters >= 5 && !stem.empty() && (stem.back() == U'о' || stem.back() == U'o');
    std::u32string joined(compound ? a : stem);
    joined += b;
    return to_utf8(joined);
  }
  std::u32string joined(a);
  joined += U' ';
  joined += b;
  return to_utf8(joined);
}

}  // namespace zelt::pdf
