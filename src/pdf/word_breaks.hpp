#pragma once
// Where a line of text could have broken: what of a wrapped line might have stood on the line
// above it.

#include <cstddef>
#include <string_view>

namespace zelt::pdf {

// Characters of the text's first word: up to its first space, or to the first place where its
// script lets a line break without one (after any ideograph or kana; between the words of Thai,
// Lao, Khmer or Burmese, which are written without spaces).
std::size_t first_word_chars(std::string_view text);

}  // namespace zelt::pdf
