#include "pdf/line_direction.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "pdf/line_traits.hpp"
#include "pdf/reading_order.hpp"
#include "pdf/text_chars.hpp"
#include "pdf/word_breaks.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

// A line's ends against the edges of the text where it stands: within half a body size of an
// edge it reaches it; it stops well short of the other when a quarter of the text's width is
// left there. The last line of a paragraph stops short so; a first line's indent does not.
std::optional<bool> edges_say(const PdfLine& line, const PageMeasures& m) {
  const std::optional<double> right = line_right_edge(m, line);
  if (!right) return std::nullopt;
  const double left = line_left_margin(m, line);
  const double quarter = (*right - left) / 4;
  const double reach = 0.5 * m.body_font_size;
  const double left_gap = line.x_left - left;
  const double right_gap = *right - line.x_right;
  if (!(quarter > reach)) return std::nullopt;
  if (right_gap <= reach && left_gap > quarter) return true;
  if (left_gap <= reach && right_gap > quarter) return false;
  return std::nullopt;
}

// Marks that close a sentence or a clause: a paragraph's direction shows them at its end, at the
// left in right-to-left text whatever letters stand before them.
bool closing_mark(char32_t c) {
  switch (c) {
    case U'.':
    case U',':
    case U';':
    case U':':
    case U'!':
    case U'?':
    case U'\u2026':  // ellipsis
    case U'\u060C':  // Arabic comma
    case U'\u05C3':  // Hebrew sof pasuq
      return true;
    default:
      return false;
  }
}

bool word_char(char32_t c) {
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_LEFT_TO_RIGHT:
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_EUROPEAN_NUMBER:
    case U_ARABIC_NUMBER:
      return true;
    default:
      return false;
  }
}

// Whether `chars`, an end of a line's text taken from that end inward, opens with a list's label
// ("1.", "ii.", "א."): one to three digits or letters of the direction read from that end, a full
// stop or a closing bracket, a space. A Latin letter after a full stop at the right end is no
// label but a transliteration's code (".h").
bool opens_with_label(std::u32string_view chars, bool right_to_left) {
  const auto fits = [&](char32_t c) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
      case U_EUROPEAN_NUMBER:
      case U_ARABIC_NUMBER:
        return true;
      case U_LEFT_TO_RIGHT:
        return !right_to_left;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        return right_to_left;
      default:
        return false;
    }
  };
  std::size_t k = 0;
  while (k < chars.size() && fits(chars[k])) ++k;
  if (k == 0 || k > 3 || k + 1 >= chars.size()) return false;
  return (chars[k] == U'.' || chars[k] == U')') && is_white_space(chars[k + 1]);
}

// Whether `chars`, an end of a line's text taken from that end inward, opens with a list's bullet
// and the space after it.
bool opens_with_bullet(std::u32string_view chars) {
  return chars.size() > 2 && chars[0] == U'\u2022' && is_white_space(chars[1]);
}

// The first characters of `text` from its right end inward or from its left, white space at
// that end left out: what the tests of its ends look at.
std::u32string end_chars(std::string_view text, bool from_right) {
  constexpr std::size_t kEnd = 12;
  std::u32string chars;
  if (from_right) {
    for (std::size_t end = text.size(); end > 0 && chars.size() < kEnd;) {
      const char32_t c = char_before(text, end);
      if (!chars.empty() || !is_white_space(c)) chars += c;
    }
    return chars;
  }
  for (std::size_t pos = 0; pos < text.size() && chars.size() < kEnd;) {
    const char32_t c = next_code_point(text, pos);
    if (!chars.empty() || !is_white_space(c)) chars += c;
  }
  return chars;
}

// Whether `chars`, an end of a line's text taken from that end inward, holds a contents entry's
// page number after its leaders: up to four digits of any script, then three dots or more (spaced
// or not). The leaders run to the page number at the end where the entry stops, in every script.
bool ends_with_leaders(std::u32string_view chars) {
  std::size_t k = 0;
  while (k < chars.size() && k < 5 && u_isdigit(static_cast<UChar32>(chars[k]))) ++k;
  if (k == 0 || k > 4) return false;
  int dots = 0;
  for (; k < chars.size(); ++k) {
    if (chars[k] == U'.' || chars[k] == U'\u00B7') {
      ++dots;
    } else if (!is_white_space(chars[k])) {
      break;
    }
  }
  return dots >= 3;
}

// What a line shows at its ends: a closing mark at one end beside a letter or a digit at the
// other tells the end where its text stops, and so do a contents entry's leaders and page number;
// a list's label at one end, the end where it starts, and so does a bullet among letters of both
// directions. A line of one direction's letters tells nothing by a bullet: formulas end in dots
// and in the pieces of tall braces that fonts map to it.
std::optional<bool> marks_say(const PdfLine& line) {
  const std::string_view shown = line.shown ? std::string_view(line.shown->text) : line.text;
  const std::u32string left = end_chars(shown, false);
  const std::u32string right = end_chars(shown, true);
  if (left.empty() || right.empty()) return std::nullopt;
  if (closing_mark(left[0]) && word_char(right[0])) return true;
  if (closing_mark(right[0]) && word_char(left[0])) return false;
  const bool left_leaders = ends_with_leaders(left);
  if (left_leaders != ends_with_leaders(right)) return left_leaders;
  const bool mixed = line.shown != nullptr && line.shown->left_to_right_letters > 0;
  const bool left_label = opens_with_label(left, false) || (mixed && opens_with_bullet(left));
  const bool right_label = opens_with_label(right, true) || (mixed && opens_with_bullet(right));
  if (left_label != right_label) return !left_label;
  return std::nullopt;
}

// Where the lines of a paragraph share one edge and not the other, line after line, the edge they
// share is the one they read from. The first two lines are not compared where there are more: a
// first line may be indented from either edge. Of two lines, the first narrower than the second
// shows its indent, not where the paragraph stops short.
std::optional<bool> shared_edge(std::span<const PdfLine> lines, double body) {
  const double same = 0.5 * body;
  if (lines.size() == 2 &&
      lines[0].x_right - lines[0].x_left < lines[1].x_right - lines[1].x_left - same) {
    return std::nullopt;
  }
  int right = 0;
  int left = 0;
  for (std::size_t i = lines.size() > 2 ? 2 : 1; i < lines.size(); ++i) {
    const double dl = std::abs(lines[i].x_left - lines[i - 1].x_left);
    const double dr = std::abs(lines[i].x_right - lines[i - 1].x_right);
    if (dr <= same && dl > body) ++right;
    if (dl <= same && dr > body) ++left;
  }
  if (right == left) return std::nullopt;
  return right > left;
}

std::optional<bool> page_direction(const PageMeasures& m, std::uint32_t page) {
  const auto it = m.page_directions.find(page);
  if (it == m.page_directions.end()) return std::nullopt;
  return it->second;
}

// Where two thirds of the letters go one way, that way. Nearer even, a few letters tell little:
// the cells of a table of Arabic letters and their Latin codes hold about as many of each.
std::optional<bool> letters_say(const LetterDirections& letters) {
  const std::uint32_t all = letters.right_to_left + letters.left_to_right;
  if (all == 0) return std::nullopt;
  if (3 * letters.right_to_left >= 2 * all) return true;
  if (3 * letters.left_to_right >= 2 * all) return false;
  return std::nullopt;
}

// Letters of each direction on a line; those of a line without right-to-left letters all go
// left to right.
LetterDirections line_letter_directions(const PdfLine& line) {
  if (!line.shown) {
    const auto letters = static_cast<std::uint32_t>(line_letters(line).letters);
    return {0, letters, false};
  }
  return {line.shown->right_to_left_letters, line.shown->left_to_right_letters,
          line.shown->right_end_right_to_left};
}

// The letters of a line's words of two letters or more, of each direction, and how many stand
// alone. A letter standing alone is no word of the line's language: a formula's variable ("x",
// "a"), a letter or a glyph's form shown as a sample, a label. Marks and joiners stay within a
// word, and so does the tatweel that stretches one, which is no letter.
struct WordLetters {
  LetterDirections in_words;
  std::uint32_t alone = 0;
};

void add_word_letters(const PdfLine& line, WordLetters& out) {
  const std::string_view text = line.shown ? std::string_view(line.shown->text) : line.text;
  LetterDirections word;
  const auto close_word = [&] {
    const std::uint32_t letters = word.right_to_left + word.left_to_right;
    if (letters >= 2) {
      out.in_words.right_to_left += word.right_to_left;
      out.in_words.left_to_right += word.left_to_right;
    } else {
      out.alone += letters;
    }
    word = {};
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (c == U'\u0640') continue;  // tatweel
    switch (u_charDirection(static_cast<UChar32>(c))) {
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        ++word.right_to_left;
        break;
      case U_LEFT_TO_RIGHT:
        ++word.left_to_right;
        break;
      case U_DIR_NON_SPACING_MARK:
      case U_BOUNDARY_NEUTRAL:
        break;
      default:
        close_word();
    }
  }
  close_word();
}

// Its characters as units: a line without right-to-left letters, whose glyphs need no keeping
// whole, since left-to-right runs keep their order.
std::vector<std::string_view> char_units(std::string_view text) {
  std::vector<std::string_view> units;
  units.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    next_code_point(text, pos);
    units.push_back(text.substr(start, pos - start));
  }
  return units;
}

// The letter a paragraph's text reads on from by default: that of its own direction.
char16_t own_class(bool right_to_left) {
  return right_to_left ? u'\u05D0' : u'a';
}

// Whether the line, after `before`, reads otherwise than it was read: in another direction, or
// opening with a number after a letter of another class than the paragraph's own (a number
// after Arabic letters is an Arabic number, which keeps its own order).
bool needs_reading(const PdfLine& line, bool right_to_left, char16_t before) {
  if (!line.shown) return right_to_left && !line.right_to_left;
  if (line.right_to_left != right_to_left) return true;
  return before != 0 && before != own_class(right_to_left) && opens_with_number(line.text);
}

double widest_line(std::span<const PdfLine> lines) {
  double widest = 0;
  for (const PdfLine& line : lines) widest = std::max(widest, line.x_right - line.x_left);
  return widest;
}

// Whether the text of `above` (as read) wrapped into `line`: the first word of `line` would not
// have fitted after it within the paragraph's widest line. Only then does `line` read on from the
// letters above it; below a line that stopped short a paragraph may have ended, which the layout
// joined to the next.
bool wrapped(const PdfLine& above, const PdfLine& line, double widest, double body_font_size) {
  // A contents entry ends in its page number; the entry below reads on from nothing.
  if (ends_with_leaders(end_chars(above.text, true))) return false;
  const std::size_t chars = line_chars(line);
  if (chars == 0) return true;
  const double char_width = (line.x_right - line.x_left) / static_cast<double>(chars);
  const auto word = static_cast<double>(first_word_chars(line.text) + 1);
  return above.x_right - above.x_left + word * char_width > widest - body_font_size;
}

}  // namespace

std::vector<std::string_view> shown_units(const PdfShownLine& shown) {
  std::vector<std::string_view> units;
  units.reserve(shown.ends.size());
  std::uint32_t start = 0;
  for (std::uint32_t end : shown.ends) {
    units.push_back(std::string_view(shown.text).substr(start, end - start));
    start = end;
  }
  return units;
}

void read_shown_line(PdfLine& line, PdfShownLine shown) {
  const std::vector<std::string_view> units = shown_units(shown);
  const LetterDirections letters = letter_directions(units);
  shown.right_to_left_letters = letters.right_to_left;
  shown.left_to_right_letters = letters.left_to_right;
  shown.right_end_right_to_left = letters.right_end_right_to_left;
  line.right_to_left = letters_read_right_to_left(letters);
  line.text = reading_order(units, line.right_to_left);
  line.shown = std::make_shared<const PdfShownLine>(std::move(shown));
}

std::string read_shown(const PdfShownLine& shown, bool right_to_left, char16_t before) {
  return reading_order(shown_units(shown), right_to_left, before);
}

bool guess_line_directions(std::vector<PdfLine>& lines, PageMeasures& measures) {
  if (std::ranges::none_of(lines, [](const PdfLine& l) { return l.shown != nullptr; })) {
    return false;
  }
  std::map<std::uint32_t, LetterDirections> pages;
  for (const PdfLine& line : lines) {
    const LetterDirections letters = line_letter_directions(line);
    LetterDirections& page = pages[line.page];
    page.right_to_left += letters.right_to_left;
    page.left_to_right += letters.left_to_right;
  }
  for (const auto& [page, letters] : pages) {
    if (letters.right_to_left == 0) continue;
    if (const std::optional<bool> rtl = letters_say(letters)) measures.page_directions[page] = *rtl;
  }
  // Lines of right-to-left letters alone that reach each edge of the text: all reach the one
  // they are set flush to, and only full lines the other.
  std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> reach;  // left, right
  for (const PdfLine& line : lines) {
    if (!line.shown || line.shown->left_to_right_letters > 0) continue;
    const std::optional<double> right = line_right_edge(measures, line);
    if (!right) continue;
    auto& [left_count, right_count] = reach[line.page];
    const double slack = 0.5 * measures.body_font_size;
    if (line.x_left <= line_left_margin(measures, line) + slack) ++left_count;
    if (line.x_right >= *right - slack) ++right_count;
  }
  for (const auto& [page, counts] : reach) {
    if (counts.second > counts.first) measures.pages_set_from_right.push_back(page);
  }
  for (PdfLine& line : lines) {
    if (!line.shown) continue;
    std::optional<bool> rtl = marks_say(line);
    if (!rtl && line.shown->left_to_right_letters == 0) continue;
    if (!rtl && set_from_right(measures, line.page)) rtl = edges_say(line, measures);
    // Where nothing at its ends tells, its own letters do (read_shown_line read it in theirs);
    // the page only where they are near even.
    if (!rtl && !letters_say(line_letter_directions(line))) {
      rtl = page_direction(measures, line.page);
    }
    if (!rtl || *rtl == line.right_to_left) continue;
    line.right_to_left = *rtl;
    line.text = read_shown(*line.shown, *rtl);
    line.traits = line_traits(line.text);
  }
  return true;
}

bool set_from_right(const PageMeasures& measures, std::uint32_t page) {
  return std::ranges::binary_search(measures.pages_set_from_right, page);
}

bool paragraph_reads_right_to_left(std::span<const PdfLine> lines, const PageMeasures& measures) {
  if (lines.empty()) return false;
  int marks = 0;  // right to left less left to right
  for (const PdfLine& line : lines) {
    if (const std::optional<bool> says = marks_say(line)) marks += *says ? 1 : -1;
  }
  if (marks != 0) return marks > 0;
  int right = 0;  // lines whose letters all go one way
  int left = 0;
  LetterDirections all;
  for (const PdfLine& line : lines) {
    const LetterDirections letters = line_letter_directions(line);
    if (letters.right_to_left > 0 && letters.left_to_right == 0) ++right;
    if (letters.left_to_right > 0 && letters.right_to_left == 0) ++left;
    all.right_to_left += letters.right_to_left;
    all.left_to_right += letters.left_to_right;
  }
  // Letters that all go one way tell it wherever the lines stand: a running head or the
  // entries of a contents list may be set at either edge.
  if (all.left_to_right == 0 && all.right_to_left > 0) return true;
  if (all.right_to_left == 0 && all.left_to_right > 0) return false;
  if (set_from_right(measures, lines.front().page)) {
    std::optional<bool> rtl;
    if (lines.size() > 1) rtl = shared_edge(lines, measures.body_font_size);
    // A paragraph's last line stops short at the edge its lines start from, and so does a line
    // set above a display: below the last line of right-to-left letters, lines without them
    // whose ends tell nothing (a formula centred below it) are passed over.
    for (auto line = lines.rbegin(); !rtl && line != lines.rend(); ++line) {
      rtl = edges_say(*line, measures);
      if (line->shown != nullptr) break;
    }
    if (rtl) return *rtl;
  }
  if (right != left) return right > left;
  // Two thirds of the letters of its words, where more of its letters stand in words than alone;
  // where fewer do (a table of letters, a face whose glyphs lost some of their letters), of all.
  WordLetters words;
  for (const PdfLine& line : lines) add_word_letters(line, words);
  const bool by_words = words.in_words.right_to_left + words.in_words.left_to_right > words.alone;
  if (const std::optional<bool> own = letters_say(by_words ? words.in_words : all)) return *own;
  if (const auto page = page_direction(measures, lines.front().page)) return *page;
  all.right_end_right_to_left = line_letter_directions(lines.front()).right_end_right_to_left;
  return letters_read_right_to_left(all);
}

bool reads_again(std::span<const PdfLine> lines, bool right_to_left, double body_font_size) {
  const double widest = widest_line(lines);
  char16_t last = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const char16_t before =
        k > 0 && wrapped(lines[k - 1], lines[k], widest, body_font_size) ? last : 0;
    if (needs_reading(lines[k], right_to_left, before)) return true;
    last = last_letter_class(lines[k].text);
  }
  return false;
}

void read_in_direction(std::span<PdfLine> lines, bool right_to_left, double body_font_size) {
  const double widest = widest_line(lines);
  char16_t last = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    PdfLine& line = lines[k];
    const char16_t before = k > 0 && wrapped(lines[k - 1], line, widest, body_font_size) ? last : 0;
    if (needs_reading(line, right_to_left, before)) {
      line.text = line.shown ? read_shown(*line.shown, right_to_left, before)
                             : reading_order(char_units(line.text), right_to_left, before);
      line.traits = line_traits(line.text);
    }
    line.right_to_left = right_to_left;
    last = last_letter_class(line.text);
  }
}

}  // namespace zelt::pdf
