#pragma once
// The whole layout analysis of one document: from its rebuilt lines to title, author, blocks
// and contents.

#include <optional>
#include <string>

#include "parse/blocks.hpp"
#include "pdf/layout_input.hpp"

namespace zelt::pdf {

// Nothing when the input has no lines or no paragraph results. The author is the information
// dictionary's, never a line of the text. Pass the input by move where it is not needed after.
std::optional<DocBlocks> pdf_layout_blocks(PdfLayoutInput input, bool skip_headers,
                                           const std::string& default_title);

}  // namespace zelt::pdf
