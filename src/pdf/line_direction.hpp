#pragma once
// The direction of the lines that hold right-to-left letters and of the paragraphs they stand
// in. A paragraph has one direction, and each of its lines is read in it; a line's own letters
// do not tell it ("Linux ... Python" in an Arabic paragraph reads from the right all the same).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/layout_input.hpp"
#include "pdf/page_measures.hpp"

namespace zelt::pdf {

// The units of a shown line, as views into its text.
std::vector<std::string_view> shown_units(const PdfShownLine& shown);

// Gives the line what it shows (`shown` with its text and ends set), with its letters counted,
// and reads its text in the direction they give (letters_read_right_to_left), until its page or
// paragraph gives one.
void read_shown_line(PdfLine& line, PdfShownLine shown);

// Its text in reading order for a paragraph of that direction, after `before` (see
// reading_order).
std::string read_shown(const PdfShownLine& shown, bool right_to_left, char16_t before = 0);

// Gives every line that holds right-to-left letters the direction its page shows, until its
// paragraph gives one: a closing mark (a full stop, a comma) at one end beside a letter at the
// other ends its text there; a line of left-to-right letters too that reaches the edge of its
// text on one side and stops well short of it on the other reads from that edge, on a page
// whose right-to-left lines start at the right; otherwise it takes the direction of two thirds of
// its own letters, and where they are nearer even, that of two thirds of its page's letters, else
// of most of its own. Records the pages' directions and how their right-to-left lines are set in
// `measures`. Costs one look at each line where no line holds such letters; answers whether any
// does.
bool guess_line_directions(std::vector<PdfLine>& lines, PageMeasures& measures);

// Whether the page's lines of right-to-left letters start at the right (pages_set_from_right).
bool set_from_right(const PageMeasures& measures, std::uint32_t page);

// The direction of a paragraph made of `lines`, from its own evidence first: the end of its
// lines where their closing marks stand, its letters where all go one way, the edge its lines
// share and the side where its last line stops short (on a page whose right-to-left lines start
// at the right), the lines whose letters go one way only, and two thirds of the letters of its
// words (a letter standing alone, a formula's variable or a glyph shown as a sample, is no word of
// its language; of all its letters where more stand alone). Only where they are nearer even does
// its page's direction decide, else most of its letters, a tie going with the first line's
// right-most one.
bool paragraph_reads_right_to_left(std::span<const PdfLine> lines, const PageMeasures& measures);

// Whether read_in_direction would change any of `lines`.
bool reads_again(std::span<const PdfLine> lines, bool right_to_left, double body_font_size);

// Reads the lines of one paragraph again in its direction, each after the text of the line
// above it where that line wrapped into it (full, at the width of the paragraph's widest line,
// within a body size). A line without right-to-left letters in a right-to-left paragraph is read
// from its characters (its left-to-right words and numbers then read from the right).
void read_in_direction(std::span<PdfLine> lines, bool right_to_left, double body_font_size);

}  // namespace zelt::pdf
