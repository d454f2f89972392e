#include "pdf/line_text.hpp"

#include <algorithm>

#include "pdf/text_chars.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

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
  if (std::ranges::all_of(text, [](unsigned char b) { return b < 0x80; })) {
    for (unsigned char b : text) {  // ASCII: the capitals are A to Z
      letters += is_letter(b) ? 1 : 0;
      upper += b >= 'A' && b <= 'Z' ? 1 : 0;
    }
    return letters == 0 ? 0.0 : static_cast<double>(upper) / static_cast<double>(letters);
  }
  for (char32_t c : to_chars(text)) {
    if (!is_letter(c)) continue;
    ++letters;
    if (is_upper(c)) ++upper;
  }
  return letters == 0 ? 0.0 : static_cast<double>(upper) / static_cast<double>(letters);
}

std::optional<int> numbered_heading_level(std::string_view text) {
  // Reads only the front of the text, so a long paragraph costs no more than a short one.
  const std::string_view t = zelt::trim_start(text);
  std::size_t pos = 0;
  const auto peek = [&](std::size_t at) -> char32_t {
    return at < t.size() ? static_cast<char32_t>(static_cast<unsigned char>(t[at])) : U'\0';
  };
  int groups = 0;
  while (true) {
    const std::size_t start = pos;
    while (pos - start < 3 && is_ascii_digit(peek(pos))) ++pos;
    if (pos == start) break;  // only the first group can be missing: a full stop led here
    ++groups;
    if (peek(pos) == U'.') {
      ++pos;
      if (is_ascii_digit(peek(pos))) continue;
    }
    break;
  }
  if (groups < 2 || groups > 4) return std::nullopt;
  const std::string_view rest = zelt::trim_start(t.substr(pos));
  if (rest.empty()) return std::nullopt;
  std::size_t at = 0;
  if (!is_letter(next_code_point(rest, at))) return std::nullopt;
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
  const auto capitals = [&] {
    if (upper_case_ratio(text) < 0.8) return false;
    const auto mean = mean_word_length(t);
    return mean && *mean >= 2.5;
  };
  // The address test, the dearest, only for lines that would pass otherwise.
  const bool heading_like =
      numbered_heading_level(text) || line.size >= 1.22 * body_font_size || capitals();
  return heading_like && !looks_like_url(text);
}

void append_line(std::string& paragraph, std::string_view line) {
  paragraph.resize(zelt::trim_end(paragraph).size());
  const std::string b = utf8_lossy(zelt::trim_start(line));
  std::size_t first = 0;
  const char32_t b0 = b.empty() ? U'\0' : next_code_point(b, first);
  if (!paragraph.empty() && paragraph.back() == '-' && is_letter(b0) && is_lower(b0)) {
    // Look back over the stem for its last character and at least 5 letters.
    const std::string_view stem(paragraph.data(), paragraph.size() - 1);
    std::size_t end = stem.size();
    const char32_t last = end > 0 ? char_before(stem, end) : U'\0';
    int letters = is_letter(last) ? 1 : 0;
    while (letters < 5 && end > 0) {
      if (is_letter(char_before(stem, end))) ++letters;
    }
    const bool compound = letters >= 5 && (last == U'о' || last == U'o');
    if (!compound) paragraph.pop_back();
    paragraph += b;
    return;
  }
  paragraph += ' ';
  paragraph += b;
}

std::string join_line(std::string_view paragraph, std::string_view line) {
  std::string joined = utf8_lossy(paragraph);
  append_line(joined, line);
  return joined;
}

}  // namespace zelt::pdf
