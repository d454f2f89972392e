#pragma once
// Builders for the glyphs a page draws, so that lines and columns are tested without PDFs.

#include <string>
#include <vector>

#include "pdf/glyph_collector.hpp"

namespace zelt::test {

// `text` set on page 1 from x at baseline y, one glyph per byte in `size`, each half a size
// wide; spaces are gaps.
inline void set_text(std::vector<pdf::PdfGlyph>& glyphs, const std::string& text, double x,
                     double y, double size = 10) {
  for (char c : text) {
    if (c != ' ') glyphs.push_back(pdf::PdfGlyph{1, std::string(1, c), x, y, size, size / 2});
    x += size / 2;
  }
}

}  // namespace zelt::test
