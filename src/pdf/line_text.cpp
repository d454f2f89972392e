#include "pdf/line_text.hpp"

#include <algorithm>

#include "pdf/line_traits.hpp"
#include "pdf/text_chars.hpp"
#include "pdf/word_breaks.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

constexpr std::size_t kLongestWord = 64;  // characters looked back over at a line-end hyphen

// The dots of the leaders (a middle dot as one, an ellipsis as two) and white space that stand
// right before `end` in `t`.
int leader_dots_before(std::u32string_view t, std::size_t end) {
  int dots = 0;
  for (; end > 0; --end) {
    const char32_t c = t[end - 1];
    if (c == U'.' || c == U'\u00B7') {
      ++dots;
    } else if (c == U'\u2026') {
      dots += 2;
    } else if (!is_white(c)) {
      break;
    }
  }
  return dots;
}

}  // namespace

bool starts_with_bullet(std::string_view text) {
  // Only the first two characters after the white space count: no need to decode the rest.
  std::size_t pos = 0;
  char32_t first = U' ';
  while (is_white(first)) {
    if (pos >= text.size()) return false;
    first = next_code_point(text, pos);
  }
  if (first == U'\u2022') return true;
  const bool dash = first == U'\u2212' || first == U'\u2013' || first == U'-' || first == U'\u2014';
  return dash && pos < text.size() && next_code_point(text, pos) == U' ';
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

bool ends_in_leaders_and_page(std::u32string_view t) {
  std::size_t end = t.size();
  while (end > 0 && is_ascii_digit(t[end - 1])) --end;
  return end < t.size() && leader_dots_before(t, end) >= 2;
}

bool holds_leaders_and_page(std::u32string_view t) {
  if (ends_in_leaders_and_page(t)) return true;
  // Inside the text a page number needs longer leaders than an ellipsis before a number is.
  for (std::size_t i = 0; i < t.size();) {
    if (!is_ascii_digit(t[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < t.size() && is_ascii_digit(t[end])) ++end;
    if (end < t.size() && is_white(t[end]) && leader_dots_before(t, i) >= 4) return true;
    i = end;
  }
  return false;
}

bool holds_code_punctuation(std::string_view text) {
  if (text.find_first_of("{};=<>\\|~^_") != std::string_view::npos) return true;
  for (std::string_view pair : {"()", "::", "->", "//", "/*"}) {
    if (text.find(pair) != std::string_view::npos) return true;
  }
  return false;
}

bool is_label_line(std::string_view text) {
  const std::u32string chars = to_chars(text);
  const std::u32string_view t = trim(chars);
  if (t.empty() || t.back() != U':' || !is_letter(t.front())) return false;
  const std::vector<std::u32string_view> words = split_words(t);
  return words.size() >= 2 && words.size() <= 3 &&
         std::ranges::any_of(
             words, [](std::u32string_view w) { return std::ranges::any_of(w, is_ascii_digit); });
}

HeadingText heading_text(std::string_view line_text) {
  return heading_text(line_text, upper_case_ratio(line_text));
}

HeadingText heading_text(std::string_view line_text, double capital_share) {
  std::u32string chars;
  std::string text;  // trimmed
  std::size_t length = 0;
  if (std::ranges::all_of(line_text, [](unsigned char b) { return b < 0x80; })) {
    // ASCII: each byte is its own character, so the text trims as it is.
    std::size_t begin = 0;
    std::size_t end = line_text.size();
    while (begin < end && is_white(static_cast<unsigned char>(line_text[begin]))) ++begin;
    while (end > begin && is_white(static_cast<unsigned char>(line_text[end - 1]))) --end;
    text = line_text.substr(begin, end - begin);
    length = text.size();
  } else {
    chars = to_chars(line_text);
    const std::u32string_view t = trim(chars);
    text = to_utf8(t);
    length = t.size();
    chars = t;
  }
  if (length == 0 || length > 120) return HeadingText::no;
  const auto capitals = [&] {
    if (capital_share < 0.8) return false;
    if (chars.empty()) chars.assign(text.begin(), text.end());
    const auto mean = mean_word_length(chars);
    return mean && *mean >= 2.5;
  };
  if (numbered_heading_level(text) || (capitals() && !holds_code_punctuation(text))) {
    return looks_like_url(text) ? HeadingText::no : HeadingText::yes;
  }
  return HeadingText::if_large;
}

bool is_heading_candidate(const PdfLine& line, double body_font_size) {
  // Code set in a typewriter font passes only by its size.
  HeadingText text = line_heading_text(line);
  if (line.monospaced && text == HeadingText::yes) text = HeadingText::if_large;
  switch (text) {
    case HeadingText::no:
      return false;
    case HeadingText::yes:
      return true;
    case HeadingText::if_large:
      break;
  }
  // The address test, the dearest, only for lines that would pass otherwise.
  return line.size >= 1.22 * body_font_size && !looks_like_url(to_utf8(trim(to_chars(line.text))));
}

namespace {

// The first character of `text`, U+0000 when it is empty.
char32_t first_char(std::string_view text) {
  std::size_t pos = 0;
  return text.empty() ? U'\0' : next_code_point(text, pos);
}

// `before` (trimmed at its end, valid UTF-8) ends in a capital and a hyphen ("OCTET SE-") and
// `line` (trimmed at its start) begins with two capitals ("QUENCE."): the halves of a word set
// in capitals. A capitalised word after a word ("See-" then "Also") is no half.
bool capital_halves(std::string_view before, std::string_view line) {
  if (before.size() < 2 || before.back() != '-') return false;
  std::size_t end = before.size() - 1;
  const char32_t last = char_before(before, end);
  if (!is_letter(last) || !is_upper(last)) return false;
  std::size_t pos = 0;
  for (int n = 0; n < 2; ++n) {
    if (pos >= line.size()) return false;
    const char32_t c = next_code_point(line, pos);
    if (!is_letter(c) || !is_upper(c)) return false;
  }
  return true;
}

}  // namespace

bool continues_split_word(std::string_view before, std::string_view line) {
  before = zelt::trim_end(before);
  line = zelt::trim_start(line);
  if (before.size() < 2 || before.back() != '-') return false;
  std::size_t end = before.size() - 1;
  if (!is_letter(char_before(before, end))) return false;
  const char32_t first = first_char(line);
  return (is_letter(first) && is_lower(first)) || capital_halves(before, line);
}

LineJoin append_line(std::string& paragraph, std::string_view line) {
  paragraph.resize(zelt::trim_end(paragraph).size());
  const std::string b = utf8_lossy(zelt::trim_start(line));
  const char32_t b0 = first_char(b);
  const bool small_half = is_letter(b0) && is_lower(b0);
  if (!paragraph.empty() && paragraph.back() == '-' &&
      (small_half || capital_halves(paragraph, b))) {
    // The stem's own last word decides, not the text before it: "type of po-" is a word broken
    // off, "научно-" (5 letters or more, ending in "o"/"о") a compound. A word that holds a
    // hyphen elsewhere ("--gen-", "non-" + "file-backed") was broken at one of its own hyphens:
    // typesetters do not hyphenate such words.
    const std::string_view stem(paragraph.data(), paragraph.size() - 1);
    std::size_t end = stem.size();
    const char32_t last = end > 0 ? char_before(stem, end) : U'\0';
    int letters = is_letter(last) ? 1 : 0;
    bool hyphenated = last == U'-';
    // Bounded, so a paragraph without white space does not make the joins quadratic.
    char32_t c = last;
    for (std::size_t n = 0; end > 0 && !is_white(c) && n < kLongestWord; ++n) {
      c = char_before(stem, end);
      letters += is_letter(c) ? 1 : 0;
      hyphenated = hyphenated || c == U'-';
    }
    const std::string_view next_word(b.data(), std::min(b.find_first_of(" \t"), b.size()));
    hyphenated = hyphenated || next_word.find('-') != std::string_view::npos;
    const bool compound =
        hyphenated ||
        (letters >= 5 && (last == U'о' || last == U'o' || last == U'О' || last == U'O'));
    const std::size_t at = stem.size();
    if (!compound) paragraph.pop_back();
    paragraph += b;
    return {compound ? LineJoin::hyphen_kept : LineJoin::hyphen_dropped, at};
  }
  // A range of numbers broken at its hyphen ("1909-" + "2009") reads on as one.
  const bool range = paragraph.size() >= 2 && paragraph.back() == '-' &&
                     is_ascii_digit(static_cast<unsigned char>(paragraph[paragraph.size() - 2])) &&
                     is_ascii_digit(b0);
  if (range || joins_without_space(paragraph, b)) {
    const std::size_t at = paragraph.size();
    paragraph += b;
    return {LineJoin::straight, at};
  }
  paragraph += ' ';
  paragraph += b;
  return {};
}

std::string join_line(std::string_view paragraph, std::string_view line) {
  std::string joined = utf8_lossy(paragraph);
  append_line(joined, line);
  return joined;
}

}  // namespace zelt::pdf
