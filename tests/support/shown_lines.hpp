#pragma once
// Lines of a paragraph as a layout engine shows them, so the reading of right-to-left text is
// tested without PDFs: the characters of each line stand in the order they are shown, from left
// to right, as glyph collection gathers them.

#include <string>
#include <vector>

#include "pdf/layout_input.hpp"

namespace zelt::test {

// `lines` is the paragraph's text cut at its line ends, in the order it is read; the paragraph
// is laid out in the given direction as one text (what comes before a line bears on how it is
// shown: a number after Arabic letters), then each line in turn. Each line comes back as glyph
// collection reads it, one glyph a character, with the direction its own letters give; its
// geometry is pdf_line's, which the caller sets as needed.
std::vector<pdf::PdfLine> shown_paragraph(const std::vector<std::string>& lines,
                                          bool right_to_left);

// The same for one line.
pdf::PdfLine shown_line(const std::string& line, bool right_to_left);

}  // namespace zelt::test
