#include "pdf/layout_analysis.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "pdf/headings.hpp"
#include "pdf/line_direction.hpp"
#include "pdf/page_furniture.hpp"

namespace zelt::pdf {

namespace {

std::optional<PdfLayout> analyse(std::vector<PdfLine> lines,
                                 const std::map<std::uint32_t, std::pair<double, double>>& sizes,
                                 bool skip_headers, unsigned threads) {
  if (lines.empty()) return std::nullopt;
  PdfLayout layout;
  layout.lines = std::move(lines);
  for (const PdfLine& line : layout.lines) layout.last_page = std::max(layout.last_page, line.page);
  std::map<std::uint32_t, double> page_heights;
  for (const auto& [page, size] : sizes) page_heights[page] = size.second;

  const PageNumbering numbering = find_page_numbers(layout.lines, page_heights);
  layout.page_number_offset = numbering.page_number_offset;
  if (skip_headers) find_running_headers(layout.lines, numbering, layout.last_page, threads);

  layout.measures = measure_pages(layout.lines);
  const bool any_right_to_left = guess_line_directions(layout.lines, layout.measures);
  layout.paragraphs = build_paragraphs(layout.lines, layout.measures, threads);
  if (layout.paragraphs.empty()) return std::nullopt;
  // The contents reader and the title read the lines as the paragraphs read them.
  if (any_right_to_left) {
    read_lines_as_paragraphs(layout.lines, layout.paragraphs, layout.measures.body_font_size);
  }
  layout.heading_levels = classify_headings(layout.paragraphs, layout.measures.body_font_size,
                                            layout.measures.line_pitch, threads);
  return layout;
}

}  // namespace

std::optional<PdfLayout> analyse_layout(const PdfLayoutInput& input, bool skip_headers) {
  return analyse(input.lines, input.page_sizes, skip_headers, input.threads);
}

std::optional<PdfLayout> analyse_layout(PdfLayoutInput&& input, bool skip_headers) {
  return analyse(std::move(input.lines), input.page_sizes, skip_headers, input.threads);
}

}  // namespace zelt::pdf
