#pragma once
// Rebuilt text lines of a PDF: what glyph collection hands to the layout analysis.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zelt::pdf {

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
};

struct PdfLayoutInput {
  std::vector<PdfLine> lines;  // pages ascending, lines in reading order
  std::string info_title;
  std::string info_author;
  std::map<std::uint32_t, std::pair<double, double>> page_sizes;  // page -> (width, height)
};

}  // namespace zelt::pdf
