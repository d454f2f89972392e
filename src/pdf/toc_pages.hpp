#pragma once
// The document's own contents page: its items (title, printed page, level), and how they
// replace the heading entries found in the text.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/blocks.hpp"
#include "pdf/layout_input.hpp"
#include "pdf/paragraphs.hpp"

namespace zelt::pdf {

struct PdfTocItem {
  std::string title;       // white space collapsed; numbering and case as printed
  std::uint32_t page = 0;  // the printed page number, at most three digits
  std::uint8_t level = 1;  // the numbered-heading level of the title, else 1
};

// Lower-cased letters and digits only, so "1.2 Методы" and "1.2. методы" compare equal.
std::string toc_match_key(std::string_view text);

// The title without its leading run of digits, full stops and spaces, unless that run is all
// there is.
std::string strip_toc_numbering(std::string_view text);

// A heading entry that the contents page neither names nor is: it keeps its place.
bool is_unlisted_heading(const std::set<std::string>& keys, std::string_view title);

// "Title ....... 12": a title, at least two leader characters, and a page number.
std::optional<std::pair<std::string, std::uint32_t>> parse_leader_entry(std::string_view text);
// "Title 12": a title followed directly by a page number.
std::optional<std::pair<std::string, std::uint32_t>> parse_bare_page_entry(std::string_view text);

// The items below the first contents heading, on its page and the two after it; empty when
// fewer than two could be read.
std::vector<PdfTocItem> find_toc_pages(const std::vector<PdfLine>& lines, double body_font_size);

// The paragraph an item names: looked for by its title from the page it gives (less the
// printed-page offset) and the two after it, else the first paragraph of that page, else by
// its title anywhere.
std::optional<std::size_t> locate_toc_item(const PdfTocItem& item,
                                           const std::vector<PdfParagraph>& paragraphs,
                                           std::int64_t page_number_offset,
                                           std::uint32_t last_page);

// The final contents: with items, the headings they name give way to them (each pointed at the
// block of its paragraph; block i is paragraph i); then ordered by block, and neighbours with
// equal keys reduced to the first.
std::vector<BlockTocEntry> merge_toc(std::vector<BlockTocEntry> block_toc,
                                     const std::vector<PdfTocItem>& toc_items,
                                     const std::vector<PdfParagraph>& paragraphs,
                                     std::int64_t page_number_offset, std::uint32_t last_page);

}  // namespace zelt::pdf
