#pragma once
// Marking, inside a chunk's visible text, the stretches that the speech rules cut out of speech,
// so that the reader can grey them while the text is spoken without them.

#include <span>
#include <string_view>
#include <vector>

#include "chunker/chunk.hpp"
#include "util/regex.hpp"

namespace zelt {

// The stretches of text that any of the cut rules matches (empty matches dropped), merged where
// they overlap or touch, in text order, as "cut" entries with an empty s and offsets in UTF-16
// units. A rule whose search fails (invalid UTF-8, a match limit reached) leaves the chunk
// unmarked: nothing at all comes back.
std::vector<Omitted> mark_cut_spans(std::string_view text, std::span<const Regex* const> rules);

}  // namespace zelt
