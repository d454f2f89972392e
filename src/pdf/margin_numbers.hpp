#pragma once
// Line numbers in a page's left margin (a manuscript numbered for its reviewers): not text.

#include <vector>

#include "pdf/glyph_collector.hpp"

namespace zelt::pdf {

// `rows` are a page's glyph rows in y order, each sorted by x. Where rows open with a number of
// digits alone, set apart from the row's text by a gap, the numbers ending at one x left of all the
// page's other text and counting the rows (every row numbered, or every few), on 3 rows or
// more, beside running text (not a listing's code), those numbers are taken out of their rows.
// Other pages come back unchanged.
void drop_margin_numbers(std::vector<std::vector<const PdfGlyph*>>& rows);

}  // namespace zelt::pdf
