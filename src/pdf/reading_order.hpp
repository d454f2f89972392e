#pragma once
// Lines that hold right-to-left letters (Hebrew, Arabic and the like): glyphs placed by x come in
// the order they are shown, which for such a line is not the order it is read in.

#include <string>
#include <string_view>
#include <vector>

namespace zelt::pdf {

// Whether the text holds a character written right to left (bidirectional class R or AL).
// Text without bytes that could start one is answered without decoding.
bool holds_right_to_left(std::string_view text);

// The text of a line shown as `units` from left to right (each a glyph's text, or a space
// between glyphs), in reading order: right-to-left runs read from the right, with numbers and
// left-to-right words inside them in their own order. A unit is never split, so a glyph's text
// (a ligature, a letter with its marks) stays as the PDF gives it. The line's direction is that
// of its outer letters, or of most letters where they differ.
std::string reading_order(const std::vector<std::string_view>& units);

}  // namespace zelt::pdf
