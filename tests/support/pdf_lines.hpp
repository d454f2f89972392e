#pragma once
// Builders for tables of rebuilt PDF lines, so the layout analysis is tested without PDFs.

#include <cstdint>
#include <string>
#include <utility>

#include "pdf/layout_input.hpp"

namespace zelt::test {

// A line of `text` on `page`, its baseline `y` from the top, starting at `x`; x_right is a
// rough half-size advance per byte, which only title centring ever reads.
inline pdf::PdfLine pdf_line(std::string text, double y, double x = 72.0, double size = 12.0,
                             std::uint32_t page = 1) {
  pdf::PdfLine line;
  line.x_right = x + 0.5 * size * static_cast<double>(text.size());
  line.text = std::move(text);
  line.y = y;
  line.x_left = x;
  line.size = size;
  line.page = page;
  return line;
}

}  // namespace zelt::test
