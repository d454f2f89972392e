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

struct PageNumbering {
  std::vector<bool> in_margin;          // per line: non-blank and in the top or bottom zone
  std::int64_t page_number_offset = 0;  // printed page number minus page number in the file
};

// Marks the margin lines and votes on the printed page-number offset from bottom-zone numbers.
PageNumbering find_page_numbers(const std::vector<PdfLine>& lines,
                                const std::map<std::uint32_t, double>& page_heights);

// Removes page-number margin lines and margin lines that repeat on at least 3 pages and on a
// quarter of the pages up to `last_page`. Lines outside the margins always stay.
void find_running_headers(std::vector<PdfLine>& lines, const std::vector<bool>& in_margin,
                          std::uint32_t last_page);

}  // namespace zelt::pdf
