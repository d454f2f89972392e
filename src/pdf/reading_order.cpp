#include "pdf/reading_order.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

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

// One UTF-16 unit that stands for a whole glyph in the bidirectional algorithm: its first letter
// with a direction, else its first character (brackets pair up as themselves). A character
// beyond the BMP is replaced by a BMP one of the same class.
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
  if (first <= 0xFFFF && (first < 0xD800 || first > 0xDFFF)) return static_cast<char16_t>(first);
  switch (u_charDirection(static_cast<UChar32>(first))) {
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

// Right to left when the outer letters are, or, where the two ends differ, most letters are
// (a tie goes with the right end, where a right-to-left line begins).
UBiDiLevel line_level(const std::u16string& shown) {
  int rtl = 0;
  int ltr = 0;
  int left_end = 0;  // 1 left to right, 2 right to left
  int right_end = 0;
  for (char16_t c : shown) {
    if (!strong(c)) continue;
    const int kind = right_to_left(c) ? 2 : 1;
    (kind == 2 ? rtl : ltr) += 1;
    if (left_end == 0) left_end = kind;
    right_end = kind;
  }
  if (left_end == right_end) return left_end == 2 ? 1 : 0;
  return rtl > ltr || (rtl == ltr && right_end == 2) ? 1 : 0;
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

std::string reading_order(const std::vector<std::string_view>& units) {
  std::u16string shown;
  shown.reserve(units.size());
  for (std::string_view unit : units) shown += stand_in(unit);
  const UBiDiLevel level = line_level(shown);
  // The algorithm run backwards has more than one answer where numbers stand beside letters of
  // either direction; the answer taken is one that, shown again, gives the line as it stands.
  std::vector<std::int32_t> order;
  for (UBiDiReorderingMode mode :
       {UBIDI_REORDER_INVERSE_NUMBERS_AS_L, UBIDI_REORDER_INVERSE_LIKE_DIRECT}) {
    order = reorder(shown, level, mode);
    if (order.size() != units.size()) continue;
    std::u16string read;
    read.reserve(order.size());
    for (std::int32_t i : order) read += shown[static_cast<std::size_t>(i)];
    std::vector<std::int32_t> again = reorder(read, level, UBIDI_REORDER_DEFAULT);
    bool same = again.size() == read.size();
    for (std::size_t k = 0; same && k < again.size(); ++k) {
      same = read[static_cast<std::size_t>(again[k])] == shown[k];
    }
    if (same) break;
  }
  std::string out;
  if (order.size() != units.size()) {  // the library failed: the line as shown
    for (std::string_view unit : units) out += unit;
    return out;
  }
  for (std::int32_t i : order) out += units[static_cast<std::size_t>(i)];
  return out;
}

}  // namespace zelt::pdf
