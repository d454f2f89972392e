#include "pdf/reading_order.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

bool right_to_left(char32_t c) {
  const auto d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool strong(char32_t c) {
  return right_to_left(c) || u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT;
}

// A character of the Basic Multilingual Plane of the bidirectional class of `c`.
char16_t of_class(char32_t c) {
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_LEFT_TO_RIGHT:
      return u'a';
    case U_RIGHT_TO_LEFT:
      return u'\u05D0';
    case U_RIGHT_TO_LEFT_ARABIC:
      return u'\u0627';
    case U_EUROPEAN_NUMBER:
      return u'0';
    case U_ARABIC_NUMBER:
      return u'\u0660';
    case U_DIR_NON_SPACING_MARK:
      return u'\u0300';
    default:
      return u'!';
  }
}

// Separators of segments and paragraphs (a tab, a line feed) that a glyph may stand for: drawn
// within a line they space its words, and as separators they would cut a run of left-to-right
// words into words read from the right (wkhtmltopdf maps the space of a Hebrew face to a tab).
bool separates(char32_t c) {
  const auto d = u_charDirection(static_cast<UChar32>(c));
  return d == U_SEGMENT_SEPARATOR || d == U_BLOCK_SEPARATOR;
}

// One UTF-16 unit that stands for a whole glyph in the bidirectional algorithm: its first letter
// with a direction, else its first character (brackets pair up as themselves), a separator
// standing as a space. A character beyond the BMP is replaced by a BMP one of the same class.
char16_t stand_in(std::string_view unit) {
  char32_t first = U' ';
  bool have_first = false;
  for (std::size_t pos = 0; pos < unit.size();) {
    const char32_t c = next_code_point(unit, pos);
    if (strong(c)) {
      first = c;
      break;
    }
    if (!have_first) first = c;
    have_first = true;
  }
  if (separates(first)) return u' ';
  if (first <= 0xFFFF && (first < 0xD800 || first > 0xDFFF)) return static_cast<char16_t>(first);
  return of_class(first);
}

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};
using Bidi = std::unique_ptr<UBiDi, BidiCloser>;

// The order `text` takes when reordered in `mode` at paragraph level `level`, as indexes into
// `text`; empty on failure.
std::vector<std::int32_t> reorder(const std::u16string& text, UBiDiLevel level,
                                  UBiDiReorderingMode mode) {
  Bidi bidi(ubidi_open());
  if (!bidi) return {};
  UErrorCode status = U_ZERO_ERROR;
  ubidi_setReorderingMode(bidi.get(), mode);
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()),
                static_cast<std::int32_t>(text.size()), level, nullptr, &status);
  std::vector<std::int32_t> map(static_cast<std::size_t>(ubidi_getResultLength(bidi.get())));
  ubidi_getVisualMap(bidi.get(), map.data(), &status);
  if (U_FAILURE(status)) return {};
  std::erase_if(map, [](std::int32_t i) { return i < 0; });  // marks the algorithm added
  return map;
}

// Whether `read`, shown at paragraph level `level` after the letter `before` (none when 0), gives
// `shown`. The letter is set before the text itself: the library's own context keeps no
// difference between Hebrew and Arabic letters, by which numbers after them differ.
bool shows_as(const std::u16string& read, const std::u16string& shown, UBiDiLevel level,
              char16_t before) {
  const std::size_t skip = before != 0 ? 1 : 0;
  const std::vector<std::int32_t> again =
      reorder(before != 0 ? before + read : read, level, UBIDI_REORDER_DEFAULT);
  if (again.size() != read.size() + skip) return false;
  std::size_t k = 0;
  for (std::int32_t i : again) {
    if (static_cast<std::size_t>(i) < skip) continue;
    if (read[static_cast<std::size_t>(i) - skip] != shown[k++]) return false;
  }
  return true;
}

// The bracket a unit is, when it is one character with a bidirectional pair (0 otherwise).
char32_t bracket(std::string_view unit) {
  std::size_t pos = 0;
  const char32_t c = next_code_point(unit, pos);
  if (pos != unit.size()) return 0;
  const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
  return type == U_BPT_NONE ? 0 : c;
}

// How `brackets` nest, in reading order: the depth at their end, or -1 where a closing bracket
// comes before its opening one.
int nesting(const std::vector<char32_t>& brackets) {
  int depth = 0;
  for (char32_t c : brackets) {
    if (c == 0) continue;
    const auto type =
        u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
    depth += type == U_BPT_OPEN ? 1 : -1;
    if (depth < 0) return -1;
  }
  return depth;
}

// Some producers give a bracket the text of the glyph drawn, which a right-to-left run shows
// mirrored ("(" drawn for the ")" that closes): read, such brackets close before they open. Where
// so, the brackets that stand right to left in the text read (odd levels, as `read` shows at
// paragraph level `level`) are taken mirrored, where that pairs them all (glyphs a PDF maps to
// brackets by mistake pair up no better). `brackets` is in reading
// order and changed in place.
void unmirror(std::vector<char32_t>& brackets, const std::u16string& read, UBiDiLevel level) {
  if (nesting(brackets) >= 0) return;
  Bidi bidi(ubidi_open());
  if (!bidi) return;
  UErrorCode status = U_ZERO_ERROR;
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(read.data()),
                static_cast<std::int32_t>(read.size()), level, nullptr, &status);
  const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &status);
  if (U_FAILURE(status) || levels == nullptr) return;
  std::vector<char32_t> mirrored = brackets;
  for (std::size_t i = 0; i < mirrored.size(); ++i) {
    if (mirrored[i] != 0 && (levels[i] & 1) != 0) {
      mirrored[i] = static_cast<char32_t>(u_charMirror(static_cast<UChar32>(mirrored[i])));
    }
  }
  if (nesting(mirrored) == 0) brackets = std::move(mirrored);
}

// Symbols of units of measure, written after their number whatever the script around them.
bool unit_of_measure(std::string_view word) {
  static constexpr std::string_view units[] = {
      "KB", "kB",  "MB",  "GB",  "TB", "PB", "KiB", "MiB", "GiB", "TiB", "Kb", "Mb", "Gb",
      "Hz", "kHz", "MHz", "GHz", "mm", "cm", "km",  "mg",  "kg",  "ms",  "px", "pt", "dpi"};
  for (std::string_view unit : units) {
    if (word == unit) return true;
  }
  return false;
}

enum class Kind { letter, number, space, other };

Kind kind_of(char16_t c) {
  if (c == u' ') return Kind::space;
  switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT:
      return Kind::letter;
    case U_EUROPEAN_NUMBER:
    case U_ARABIC_NUMBER:
      return Kind::number;
    default:
      return Kind::other;
  }
}

// A Latin word, a space and a number that stand alone among right-to-left text are shown alike
// whichever of them comes first ("Ubuntu 22.04", "4 GB"); read as one left-to-right phrase they
// keep the word first. Where the word is a unit of measure the number is read first: `order`
// (indexes into `units`, as read) is changed where the line is shown the same, as `fits` says.
template <typename Fits>
void numbers_before_units(std::vector<std::int32_t>& order,
                          const std::vector<std::string_view>& units, const std::u16string& shown,
                          const Fits& fits) {
  const auto at = [&](std::size_t k) {
    return k < order.size() ? shown[static_cast<std::size_t>(order[k])] : u'\0';
  };
  const auto kind = [&](std::size_t k) { return k < order.size() ? kind_of(at(k)) : Kind::other; };
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (kind(k) != Kind::letter ||
        (k > 0 && (kind(k - 1) == Kind::letter || kind(k - 1) == Kind::number))) {
      continue;
    }
    std::size_t a = k;
    std::string word;
    while (kind(a) == Kind::letter) word += units[static_cast<std::size_t>(order[a++])];
    std::size_t b = a;
    while (kind(b) == Kind::space) ++b;
    std::size_t c = b;
    // Digits, and a point or comma between two of them ("22.04").
    while (kind(c) == Kind::number ||
           (c > b && (at(c) == u'.' || at(c) == u',') && kind(c + 1) == Kind::number)) {
      ++c;
    }
    if (b == a || c == b || kind(c) == Kind::letter || !unit_of_measure(word)) continue;
    // Word, space, number become number, space, word.
    std::vector<std::int32_t> swapped = order;
    const auto from = swapped.begin();
    std::reverse(from + static_cast<std::ptrdiff_t>(k), from + static_cast<std::ptrdiff_t>(c));
    const std::size_t ends[] = {k, k + (c - b), k + (c - a), c};
    for (std::size_t i = 0; i + 1 < std::size(ends); ++i) {
      std::reverse(from + static_cast<std::ptrdiff_t>(ends[i]),
                   from + static_cast<std::ptrdiff_t>(ends[i + 1]));
    }
    if (fits(swapped)) order = std::move(swapped);
  }
}

}  // namespace

bool holds_right_to_left(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0xD6) continue;
    // Lead bytes of U+0580..U+07FF, U+0800..U+08FF, U+FB00..U+FEFF and the supplementary
    // planes, where such scripts are; only those are decoded.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool maybe = b <= 0xDF || (b == 0xE0 && next >= 0xA0 && next <= 0xA3) ||
                       (b == 0xEF && next >= 0xAC && next <= 0xBB) || b == 0xF0;
    if (!maybe) continue;
    std::size_t pos = i;
    if (right_to_left(next_code_point(text, pos))) return true;
  }
  return false;
}

LetterDirections letter_directions(const std::vector<std::string_view>& units) {
  LetterDirections letters;
  for (std::string_view unit : units) {
    for (std::size_t pos = 0; pos < unit.size();) {
      const char32_t c = next_code_point(unit, pos);
      if (right_to_left(c)) {
        ++letters.right_to_left;
        letters.right_end_right_to_left = true;
      } else if (u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT) {
        ++letters.left_to_right;
        letters.right_end_right_to_left = false;
      }
    }
  }
  return letters;
}

bool letters_read_right_to_left(const LetterDirections& letters) {
  if (letters.right_to_left != letters.left_to_right) {
    return letters.right_to_left > letters.left_to_right;
  }
  return letters.right_end_right_to_left;
}

char16_t last_letter_class(std::string_view text) {
  for (std::size_t end = text.size(); end > 0;) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t c = next_code_point(text, pos);
    end = start;
    if (strong(c)) return of_class(c);
  }
  return 0;
}

bool opens_with_number(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = u_charDirection(static_cast<UChar32>(next_code_point(text, pos)));
    if (d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER) return true;
    if (d == U_LEFT_TO_RIGHT || d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC) return false;
  }
  return false;
}

std::string reading_order(const std::vector<std::string_view>& units, bool right_to_left,
                          char16_t before) {
  std::u16string shown;
  shown.reserve(units.size());
  for (std::string_view unit : units) shown += stand_in(unit);
  const UBiDiLevel level = right_to_left ? 1 : 0;
  // The algorithm run backwards has more than one answer where numbers stand beside letters of
  // either direction; the answer taken is one that, shown again, gives the line as it stands.
  // After a letter above the line, the algorithm run forwards on the line as shown is tried too:
  // run backwards it does not see that letter, which makes numbers after Arabic letters Arabic
  // numbers, shown in their own order ("1909-2009" as "2009-1909").
  const auto fits = [&](const std::vector<std::int32_t>& candidate) {
    if (candidate.size() != units.size()) return false;
    std::u16string read;
    read.reserve(candidate.size());
    for (std::int32_t i : candidate) read += shown[static_cast<std::size_t>(i)];
    return shows_as(read, shown, level, before);
  };
  std::vector<std::int32_t> order = reorder(shown, level, UBIDI_REORDER_INVERSE_NUMBERS_AS_L);
  if (!fits(order)) {
    order = reorder(shown, level, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
    if (!fits(order) && before != 0) {
      std::vector<std::int32_t> forward = reorder(before + shown, level, UBIDI_REORDER_DEFAULT);
      std::erase(forward, 0);
      for (std::int32_t& i : forward) --i;
      if (fits(forward)) order = std::move(forward);
    }
  }
  if (right_to_left && order.size() == units.size()) {
    numbers_before_units(order, units, shown, fits);
  }
  std::string out;
  if (order.size() != units.size()) {  // the library failed: the line as shown
    for (std::string_view unit : units) out += unit;
    return out;
  }
  std::vector<char32_t> brackets;
  brackets.reserve(order.size());
  std::u16string read;
  read.reserve(order.size());
  for (std::int32_t i : order) {
    brackets.push_back(bracket(units[static_cast<std::size_t>(i)]));
    read += shown[static_cast<std::size_t>(i)];
  }
  unmirror(brackets, read, level);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string_view unit = units[static_cast<std::size_t>(order[k])];
    if (brackets[k] != 0 && brackets[k] != bracket(unit)) {
      append_utf8(out, brackets[k]);
    } else {
      out += unit;
    }
  }
  return out;
}

}  // namespace zelt::pdf
