#pragma once
// Page numbers and running heads and feet: the margin lines that repeat from page to page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/layout_input.hpp"

namespace zelt::pdf {

// Height assumed for a page the document gives no size for (A4 in points).
inline constexpr double kDefaultPageHeight = 842.0;

// The page number a whole line shows ("7", "- 7 -", "стр. 7", "Page 7", "p. 7."), or nothing.
std::optional<std::uint32_t> parse_page_number(std::string_view text);

// Lower-cased, digits as "#", white space runs as one space: the form under which repeated
// margin lines are counted ("Page 7 of 20" and "Page 8 of 20" share one).
std::string running_header_key(std::string_view text);

// Which edge of its page a line may be furniture of.
enum class PageEdge : std::uint8_t { none, top, bottom };

struct PageNumbering {
  std::vector<bool> in_margin;  // per line: non-blank and in the fixed top or bottom zone
  // Per line: the margin zone it lies in, or, for a page's first (last) line below (above) the
  // fixed zones, the edge it stands at when it stands apart from the body text, is no larger
  // than it and sits where such lines stand on many pages (a head set lower than the fixed zone).
  std::vector<PageEdge> edge;
  std::int64_t page_number_offset = 0;  // printed page number minus page number in the file
};

// Marks the margin lines and the edge lines and votes on the printed page-number offset from
// bottom-zone numbers.
PageNumbering find_page_numbers(const std::vector<PdfLine>& lines,
                                const std::map<std::uint32_t, double>& page_heights);

// Removes page-number margin lines and the edge lines that repeat as running heads or feet:
// - by text, on at least 3 pages and on a quarter of the pages up to `last_page`, or, at one
//   edge and height, on at least 3 pages close together (a head that names the chapter);
// - by the page number printed at its start or end, when at one edge and height a number that
//   runs with the page (the same printed-number offset) opens or ends the line on at least 3
//   pages and on a quarter of them or close together (a head that names the section, whatever
//   its words); a number alone needs only the 3 pages;
// - by its label, when at one edge and height lines in two parts (set apart by a wide gap, or
//   the section's number led by the chapter's: "ГЛАВА 3. … 3.12. …") open with one chapter
//   label ("ГЛАВА 3.", "CHAPTER 3.", its number aside) on at least 3 pages and on a quarter of
//   them or close together (a head that names the chapter and the section);
// - by text on 2 pages close together, at a height where such heads and such pairs stand on a
//   quarter of the pages (the head of a chapter of two pages).
// A page number beside a removed head goes with it. A line that does not repeat at the page
// edge always stays.
// The edge lines' texts are read on up to `threads` threads.
void find_running_headers(std::vector<PdfLine>& lines, const PageNumbering& numbering,
                          std::uint32_t last_page, unsigned threads = 1);

}  // namespace zelt::pdf
