#pragma once
// Words split at a line end: where the document itself writes such a word elsewhere, joined
// ("polariton") or with its hyphen ("socio-economic"), the paragraph follows the document
// rather than the guess made when the lines were joined.

#include <cstddef>
#include <vector>

#include "pdf/paragraphs.hpp"

namespace zelt::pdf {

// One line-end hyphen met while joining lines: where it stands (or stood) in the text of
// paragraph `paragraph`, and whether the join kept it.
struct HyphenJoin {
  std::size_t paragraph = 0;
  std::size_t at = 0;
  bool kept = false;
};

// Rewrites the joins (listed in paragraph order, and within a paragraph by `at`) whose word the
// rest of the document writes only the other way. A word written both ways, or neither, keeps
// the guess. Halves in capitals joined by the guess get their hyphen back also where the
// document writes the second half, in the same capitals, as a word of its own ("SIGACT-" +
// "SIGPLAN") and never the joined word. The occurrences counted are those outside line-end joins.
// The text is read on up to `threads` threads.
void follow_document_hyphens(std::vector<PdfParagraph>& paragraphs,
                             const std::vector<HyphenJoin>& joins, unsigned threads = 1);

}  // namespace zelt::pdf
