#pragma once
// Where a line of text could have broken: what of a wrapped line might have stood on the line
// above it, and whether a space stood at the break.

#include <cstddef>
#include <string_view>

namespace zelt::pdf {

// Characters of the text's first word: up to its first space, or to the first place where its
// script lets a line break without one (after any ideograph or kana; between the words of Thai,
// Lao, Khmer or Burmese).
std::size_t first_word_chars(std::string_view text);

// Whether a line that ends in `before` and the line after it, which starts with `after`, meet
// with no space between them: the characters that meet there, curly quotes, dashes and
// ellipses beside them aside, are both written without spaces. Beside a Latin word, a digit or
// a mark of ASCII a space stays, as one is drawn there within such lines ("Debian は", "第 3
// 章", "(青木修) 版权"). `before` must be valid UTF-8 trimmed at its end, `after` valid UTF-8
// trimmed at its start.
bool joins_without_space(std::string_view before, std::string_view after);

}  // namespace zelt::pdf
