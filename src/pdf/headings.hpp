#pragma once
// Which paragraphs are headings, and of what level, judged from what each one shows: capitals,
// size, numbering, a well-known section name, or a short line standing apart.

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/paragraphs.hpp"

namespace zelt::pdf {

// Two initials and a surname in either order ("А. Б. Иванов", "Иванов А.Б."), at most 80
// characters: an author line, which must not pass for a heading.
bool is_author_line(std::string_view text);

// One level per paragraph: 0 for body text, 1 for capitals, size, section names and isolated
// lines, 2 to 4 for numbered headings (the number of number groups). A long list is judged on
// up to `threads` threads.
std::vector<std::uint8_t> classify_headings(const std::vector<PdfParagraph>& paragraphs,
                                            double body_font_size, double line_pitch,
                                            unsigned threads = 1);

}  // namespace zelt::pdf
