#pragma once
// The traits of a line's text (PdfLineTraits): worked out where the line is built, so the
// workers that read the pages do it in parallel, and read through the functions below, which
// fall back to the text where a line has none.

#include <cstddef>
#include <string_view>

#include "pdf/layout_input.hpp"

namespace zelt::pdf {

// `known` stays false when a count does not fit its field.
PdfLineTraits line_traits(std::string_view text);

struct LetterCounts {
  std::size_t letters = 0;
  std::size_t capitals = 0;
};
LetterCounts letter_counts(std::string_view text);

std::size_t line_chars(const PdfLine& line);  // char_count of the text
LetterCounts line_letters(const PdfLine& line);
bool line_starts_with_bullet(const PdfLine& line);
HeadingText line_heading_text(const PdfLine& line);

}  // namespace zelt::pdf
