#pragma once
// Lines that hold right-to-left letters (Hebrew, Arabic and the like): glyphs placed by x come in
// the order they are shown, which for such a line is not the order it is read in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::pdf {

// Whether the text holds a character written right to left (bidirectional class R or AL).
// Text without bytes that could start one is answered without decoding.
bool holds_right_to_left(std::string_view text);

// The letters of each direction among a line's units (bidirectional classes R and AL, and L).
struct LetterDirections {
  std::uint32_t right_to_left = 0;
  std::uint32_t left_to_right = 0;
  bool right_end_right_to_left = false;  // the right-most of them
};
LetterDirections letter_directions(const std::vector<std::string_view>& units);

// The direction the letters alone give: theirs when all go one way, else that of most of them,
// a tie going with the right-most one, where a right-to-left line begins.
bool letters_read_right_to_left(const LetterDirections& letters);

// A letter of the class of the last letter with a direction in `text` (Hebrew, Arabic or Latin
// alike stand for their class), 0 when it has none: what a line after it in its paragraph reads
// on from.
char16_t last_letter_class(std::string_view text);

// Whether the text opens with a number, before any letter with a direction.
bool opens_with_number(std::string_view text);

// The text of a line shown as `units` from left to right (each a glyph's text, or a space
// between glyphs), in reading order for a paragraph of the given direction: right-to-left runs
// read from the right, with numbers and left-to-right words inside them in their own order. A
// unit is never split, so a glyph's text (a ligature, a letter with its marks) stays as the PDF
// gives it. `before` is last_letter_class of the paragraph's text above the line (0 for its first
// line): numbers opening a line of Arabic text are Arabic numbers, shown in their own order.
std::string reading_order(const std::vector<std::string_view>& units, bool right_to_left,
                          char16_t before = 0);

}  // namespace zelt::pdf
