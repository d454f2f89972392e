/*
 * Runs the layout analysis on a document's rebuilt lines and assembles its blocks, contents, title
 * and author. analyse_layout yields the paragraphs, heading levels and page measures. The blocks
 * emitted from these bring their own contents entries, which are merged with the entries found on
 * contents pages among the lines. The title is chosen from the information dictionary's title, the
 * lines and the page sizes, measured against the body font.
 */
#include "pdf/layout_blocks.hpp"

#include <utility>

#include "pdf/block_emission.hpp"
#include "pdf/layout_analysis.hpp"
#include "pdf/title_choice.hpp"
#include "pdf/toc_pages.hpp"

namespace zelt::pdf {

std::optional<DocBlocks> pdf_layout_blocks(PdfLayoutInput input, bool skip_headers,
                                           const std::string& default_title) {
  // Takes the lines only: the title and the page sizes are still read below.
  std::optional<PdfLayout> layout = analyse_layout(std::move(input), skip_headers);
  if (!layout) return std::nullopt;
  const PageMeasures& measures = layout->measures;
  // Contents pages are searched on the rebuilt lines, not the paragraphs, sized against the body
  // font.
  const std::vector<PdfTocItem> items = find_toc_pages(layout->lines, measures.body_font_size);
  EmittedBlocks emitted = emit_blocks(layout->paragraphs, layout->heading_levels, input.threads);
  DocBlocks doc;
  doc.toc = merge_toc(std::move(emitted.toc), items, layout->paragraphs, layout->page_number_offset,
                      layout->last_page);
  doc.title = choose_title(input.info_title, layout->lines, input.page_sizes,
                           measures.body_font_size, measures.line_pitch, default_title);
  doc.author = input.info_author;
  // Moved only after merge_toc has taken emitted.toc; the two are separate members.
  doc.blocks = std::move(emitted.blocks);
  return doc;
}

}  // namespace zelt::pdf
