#pragma once
// Reading order of a page set in two columns: the glyph rows of the page are cut at the gutter
// and read column by column.

#include <cstdint>
#include <vector>

#include "pdf/glyph_collector.hpp"

namespace zelt::pdf {

// One line's worth of glyphs and the column it stands in: 0 on a page read as one column and
// for a line that spans the gutter, 1 and 2 for the left and the right column.
struct ColumnPiece {
  std::vector<const PdfGlyph*> glyphs;
  std::uint8_t column = 0;
};

// `rows` are a page's lines as glyph groups, in y order. Line numbers in the left margin are
// taken out first (drop_margin_numbers). When one vertical gutter divides most of them into two
// columns of body text (or body text beside a column of code, a list or short lines on either
// side, the gutter clear from top to bottom), each row is cut at the gutter and the page is read
// in bands: the rows that span the gutter, and full-width titles that stay on one side of it
// above columns of a section of their own, keep their place, and between them the left column's
// pieces come before the right column's, or after them where most letters of the columns are
// right-to-left ones. Without such a gutter (one column, a table, a form)
// the rows come back in their order, with column 0.
std::vector<ColumnPiece> read_columns(std::vector<std::vector<const PdfGlyph*>> rows);

}  // namespace zelt::pdf
