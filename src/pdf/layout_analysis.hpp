#pragma once
// The first stages of the layout analysis of one document: page furniture, measures,
// paragraphs and headings. The contents reader, block emission and the title choice take
// their input from here.

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/layout_input.hpp"
#include "pdf/page_measures.hpp"
#include "pdf/paragraphs.hpp"

namespace zelt::pdf {

struct PdfLayout {
  std::vector<PdfLine> lines;   // the input's lines without page numbers and running heads
  std::uint32_t last_page = 0;  // largest page number of the input, before anything was removed
  std::int64_t page_number_offset = 0;  // printed page number minus page number; 0 when unknown
  PageMeasures measures;                // body_font_size, line_pitch, left_margins
  std::vector<PdfParagraph> paragraphs;
  std::vector<std::uint8_t> heading_levels;  // one per paragraph; 0 for body text
};

// Nothing when the input has no lines or no paragraph results (every line removed or blank).
// Page numbers and running heads are removed only when `skip_headers` is set; the page-number
// offset is worked out either way.
std::optional<PdfLayout> analyse_layout(const PdfLayoutInput& input, bool skip_headers);
// The same taking the input's lines over instead of copying them (a long book's lines are many
// megabytes); the rest of the input is left as it was.
std::optional<PdfLayout> analyse_layout(PdfLayoutInput&& input, bool skip_headers);

}  // namespace zelt::pdf
