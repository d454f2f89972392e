#pragma once
// Joining a page's lines into paragraphs: where a line continues the paragraph above it and
// where it starts a new one.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "pdf/layout_input.hpp"
#include "pdf/page_measures.hpp"

namespace zelt::pdf {

struct PdfParagraph {
  // y of the first line minus y of the line before it, when that line is on the same page (and
  // in the same column or the one above it).
  std::optional<double> gap_above;
  std::string text;  // first line trimmed, later lines added with join_line
  double first_y = 0;
  double last_y = 0;  // y of the line joined last
  double x_left = 0;  // of the first line
  double size = 0;    // largest line size
  // first_y of the next paragraph minus last_y when that one starts on the same page, and not
  // at the head of a column.
  double gap_below = std::numeric_limits<double>::infinity();
  std::uint32_t page = 0;  // where it began, also when it runs on to the next page
  bool bulleted = false;
  bool monospaced = false;  // every line is (code, set in a typewriter font)
  bool page_start = false;  // no line before it on its page, or it opens the page's next column
  std::uint32_t line_count = 1;  // lines joined into it
  // Every line is set in a known face that little of the text is set in (bold, another family),
  // and not every line in a typewriter face (code).
  bool own_face = false;
  bool lines_aligned = true;  // every line starts where the first does
  bool spread = false;        // a line of it is spread (PdfLine::spread)
  bool label_first = false;   // its first line is a label such as "Example 3.1:"
  // Of a paragraph in a face of its own: each line but the last is full, the first word of the
  // line below would not have fitted in it (true where the text's right edge is not known).
  bool lines_full = true;
  // Of a paragraph of one line of 40 characters or more: a full line of running text, the first
  // word of the line below it (on its page and in its column) would not have fitted in it.
  bool ends_full = false;
  // Of a paragraph of one line or of several: a sentence runs into it from the text of the
  // column before, which ends in mid-sentence at that column's foot, or on into the paragraph
  // after (out of one line only where it ends_full), which starts with a word of small letters
  // (bullet aside) below a line ending in mid-sentence.
  bool sentence_runs_across = false;
  // Its first line follows a title line in another face and size: the body or a term the title
  // heads, whose space above is the title's own.
  bool below_title = false;
  // Its lines are read from the right, all of them (line_direction.hpp).
  bool right_to_left = false;
  std::size_t first_line = 0;  // the index of its first line in the lines it was built from
};

// What rounding leaves of the body's size: a paragraph set smaller is set apart from the text
// (a margin note, a footnote).
inline constexpr double kBodySizeShare = 0.95;

// Whether line `i` begins a paragraph (or is blank) whatever paragraph is open above it.
bool starts_apart(const std::vector<PdfLine>& lines, std::size_t i, const PageMeasures& measures);

// Every non-blank line lands in exactly one paragraph; a blank line ends the open one. A long
// list is cut into parts where lines start apart and built on up to `threads` threads. A
// paragraph that holds right-to-left letters takes one direction, and its text is that of its
// lines read in it; read_lines_as_paragraphs reads the lines themselves so.
std::vector<PdfParagraph> build_paragraphs(const std::vector<PdfLine>& lines,
                                           const PageMeasures& measures, unsigned threads = 1);

// Reads the lines of each paragraph in the paragraph's direction, as its text was built.
void read_lines_as_paragraphs(std::vector<PdfLine>& lines,
                              const std::vector<PdfParagraph>& paragraphs, double body_font_size);

}  // namespace zelt::pdf
