#include "pdf/word_breaks.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

// A line may break next to the character though no space stands there: ideographs and kana,
// and the scripts whose words only a dictionary tells apart.
bool breaks_without_space(char32_t c) {
  if (c < 0x0E00) return false;  // Thai, the first of those scripts, starts there
  const auto kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK);
  return kind == U_LB_IDEOGRAPHIC || kind == U_LB_CONDITIONAL_JAPANESE_STARTER ||
         kind == U_LB_COMPLEX_CONTEXT;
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
    unspaced = unspaced || breaks_without_space(c);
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

}  // namespace zelt::pdf
