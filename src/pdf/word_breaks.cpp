#include "pdf/word_breaks.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

#include "pdf/text_chars.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

// Quotes, dashes and ellipses looked past at a line break for the letters they stand by.
constexpr int kMostMarksAtBreak = 4;

// Curly quotes, dashes, the ellipsis, the middle dot: marks that Chinese and Japanese set as
// they set their own, and Latin text too, so they side with the letters beside them.
bool shared_mark(char32_t c) {
  if (c < 0xA0) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  const bool mark = type == U_DASH_PUNCTUATION || type == U_INITIAL_PUNCTUATION ||
                    type == U_FINAL_PUNCTUATION || type == U_OTHER_PUNCTUATION;
  return mark &&
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH) == U_EA_AMBIGUOUS;
}

// Whether the side of a line break that `next` reads, one character after another away from
// the break, is written without spaces: the first character that is no shared mark tells.
// Brackets and stops of ASCII side with Latin text, as a space is drawn beside them within the
// lines of such scripts ("(青木修) 版权").
template <class Next>
bool side_without_spaces(Next next) {
  for (int n = 0; n <= kMostMarksAtBreak; ++n) {
    const char32_t c = next();
    if (c < 0x80) return false;
    if (written_without_spaces(c)) return true;
    if (!shared_mark(c)) return false;
  }
  return false;
}

// One per thread: made once, given a new text for each question. Nothing when ICU cannot make
// one; the first word then runs to the space.
icu::BreakIterator* line_breaks() {
  thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return breaks.get();
}

}  // namespace

std::size_t first_word_chars(std::string_view text) {
  std::size_t end = 0;
  std::size_t chars = 0;
  bool unspaced = false;
  while (end < text.size() && text[end] != ' ') {
    const char32_t c = next_code_point(text, end);
    unspaced = unspaced || written_without_spaces(c);
    ++chars;
  }
  icu::BreakIterator* breaks = unspaced ? line_breaks() : nullptr;
  if (breaks == nullptr) return chars;
  const icu::UnicodeString word =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(end)));
  breaks->setText(word);
  const int32_t first = breaks->next();
  if (first == icu::BreakIterator::DONE) return chars;
  return static_cast<std::size_t>(word.countChar32(0, first));
}

bool joins_without_space(std::string_view before, std::string_view after) {
  // An ASCII character on either side settles it: Latin lines cost a byte.
  if (before.empty() || after.empty()) return false;
  if (static_cast<unsigned char>(before.back()) < 0x80 ||
      static_cast<unsigned char>(after.front()) < 0x80) {
    return false;
  }
  std::size_t end = before.size();
  std::size_t pos = 0;
  return side_without_spaces([&] { return end > 0 ? char_before(before, end) : U'\0'; }) &&
         side_without_spaces(
             [&] { return pos < after.size() ? next_code_point(after, pos) : U'\0'; });
}

}  // namespace zelt::pdf
