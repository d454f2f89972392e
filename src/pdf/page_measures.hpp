#pragma once
// Measures of a document's body text, taken once after the page furniture is gone.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "pdf/layout_input.hpp"

namespace zelt::pdf {

// Median size of the lines of 20 characters or more (the upper middle for an even count);
// 12.0 without such lines or when the median is below 3.0.
double body_font_size(const std::vector<PdfLine>& lines);

// The faces the text is set in: each known face that holds at least a third of the characters
// the most used one holds, over the lines that are not code (set in a typewriter face). A manual
// whose prose stands between listings has two; a title's bold face is not one of them.
std::vector<std::uint32_t> text_faces(const std::vector<PdfLine>& lines);

// The largest size that `per_page` lines of 20 characters or more a page reach, on average over
// `pages` pages: the size of the running text where most long lines are set smaller (a listing
// beside the prose). 0.0 when there are fewer such lines.
double common_text_size(const std::vector<PdfLine>& lines, std::uint32_t pages,
                        std::size_t per_page);

// 30th percentile of the vertical steps between neighbouring long lines of one page that lie
// strictly between 0.3 and 3 body sizes, or the step a CSS pixel (0.75 pt) below it where a tenth
// of those steps take that; 1.3 body sizes without any; never below 1.0.
double line_pitch(const std::vector<PdfLine>& lines, double body_font_size);

// Per page with a line of 3 characters or more: the smallest x_left of such lines. With
// `right_column`, only the lines of right columns count.
std::map<std::uint32_t, double> left_margins(const std::vector<PdfLine>& lines,
                                             bool right_column = false);

// 0.0 for a page without an entry.
double left_margin(const std::map<std::uint32_t, double>& margins, std::uint32_t page);

// How far right of the left margin a line must start to count as indented.
double indent_step(double body_font_size);

// The measures the paragraph and heading rules compare against.
struct PageMeasures {
  double body_font_size = 12.0;
  double line_pitch = 15.6;
  std::vector<std::uint32_t> text_faces;  // ascending; empty when no face is known
  std::map<std::uint32_t, double> left_margins;
  // Per page read in two columns: the left_margins rule over the right column's lines.
  std::map<std::uint32_t, double> right_column_margins;
  // Per page and column (PdfLine::column): text_right_edges.
  std::map<std::pair<std::uint32_t, std::uint8_t>, double> right_edges;
  // Per page with right-to-left letters where two thirds of the letters go one way: true when
  // that way is right to left (guess_line_directions).
  std::map<std::uint32_t, bool> page_directions;
  // Ascending: pages whose lines of right-to-left letters stand at the right edge of the text
  // (set flush right or justified), where such lines start at the right; on others they are set
  // flush left, and where a line starts or stops short says nothing of its direction.
  std::vector<std::uint32_t> pages_set_from_right;
};

// Where the text's lines end, per page and column: the median right end of its lines of 20
// characters or more (justified lines end there; a margin note beside them does not move it).
// A page or column without such lines takes the median right end of its lines that hold
// right-to-left letters, and without either has none.
std::map<std::pair<std::uint32_t, std::uint8_t>, double> text_right_edges(
    const std::vector<PdfLine>& lines);

// The left margin a line's indent is measured from: its page's, or its column's in the right
// column of a page read in two columns.
double line_left_margin(const PageMeasures& measures, const PdfLine& line);
// The right edge of the text where a line stands (right_edges), when known.
std::optional<double> line_right_edge(const PageMeasures& measures, const PdfLine& line);

PageMeasures measure_pages(const std::vector<PdfLine>& lines);

}  // namespace zelt::pdf
