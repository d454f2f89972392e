#pragma once
// Rebuilt text lines of a PDF: what glyph collection hands to the layout analysis.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelt::pdf {

// What a line's text alone says about a heading: never one (empty, over 120 characters, or an
// address), one (numbered or in capitals), or one when set large.
enum class HeadingText : std::uint8_t { no, yes, if_large };

// Facts about a line's text that the layout asks for again and again, worked out once where the
// line is built (line_traits.hpp), on the worker that read its page. `known` is false on a line
// made any other way and on one too long for the counts; the asker then works them out itself.
struct PdfLineTraits {
  std::uint16_t chars = 0;     // Unicode scalar values
  std::uint16_t letters = 0;   // of them letters
  std::uint16_t capitals = 0;  // of the letters upper-case ones
  bool known = false;
  bool bullet = false;  // starts_with_bullet
  HeadingText heading = HeadingText::no;
};

// What a line that holds right-to-left letters shows, glyph by glyph from left to right (a space
// between two glyphs as one more), kept so that the line can be read again in the direction of
// its paragraph, which is known only once its lines are joined.
struct PdfShownLine {
  std::string text;                 // the units one after another
  std::vector<std::uint32_t> ends;  // where each unit ends in `text`
  std::uint32_t right_to_left_letters = 0;
  std::uint32_t left_to_right_letters = 0;
  bool right_end_right_to_left = false;  // its right-most letter with a direction
};

// One rebuilt text line. Coordinates are default user space with y measured down from the
// top of the page.
struct PdfLine {
  std::string text;  // "" for a line of white space only
  double y = 0;
  double x_left = 0;
  double x_right = 0;
  double size = 12.0;
  std::uint32_t page = 0;
  // 0 on a page read as one column and for a line that spans the gutter; 1 and 2 for the left
  // and the right column of a page read column by column.
  std::uint8_t column = 0;
  // Every glyph of the line advances by one width: a typewriter font, as code is set in.
  bool monospaced = false;
  // Two of its glyphs stand further apart than words do: the cells of a table, the labels of a
  // figure.
  bool spread = false;
  // The face most of its glyphs are set in (face_key of the font's name), 0 when unknown.
  std::uint32_t face = 0;
  // The glyphs of `face` advance by one width: a typewriter face, though the line may hold
  // others (a code line's number). Set with `monospaced`.
  bool face_monospaced = false;
  PdfLineTraits traits;  // worked out from `text`: set it again when the text changes
  // None unless the line holds right-to-left letters; shared by the copies of the line.
  std::shared_ptr<const PdfShownLine> shown;
  // The direction its text was read in: that of its paragraph once the paragraphs are built.
  bool right_to_left = false;
};

struct PdfLayoutInput {
  std::vector<PdfLine> lines;  // pages ascending, lines in reading order
  std::string info_title;
  std::string info_author;
  std::map<std::uint32_t, std::pair<double, double>> page_sizes;  // page -> (width, height)
  unsigned threads = 1;  // how many threads the analysis may use for its longer stages
};

}  // namespace zelt::pdf
