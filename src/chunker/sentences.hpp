#pragma once
// Sentence splitting tuned for Russian and English prose, and packing sentences into chunk texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chunker/chunk.hpp"
#include "state/skip_config.hpp"

namespace zelt {

// Cuts one paragraph (white space already collapsed) into sentences. Concatenated they give the
// paragraph back except for white space after the last one; each but the last ends with its
// terminator and closers, and the spaces between two sentences begin the second.
std::vector<std::string> split_sentences(std::string_view text);

// Joins consecutive sentences into chunk texts of at most `max_len` characters and hands each to
// push_text_chunk. A sentence longer than that stays whole, on its own, up to twice `max_len`;
// a longer one is cut into pieces of at most `max_len` at spaces (or anywhere when it has none),
// so no chunk text exceeds twice the chunk length.
void pack_sentences(const std::vector<std::string>& sentences, std::size_t max_len,
                    std::vector<Chunk>& chunks, const SkipConfig& skip);

// A paragraph block's way into chunks: split_sentences, then pack_sentences.
void push_paragraph_chunks(std::vector<Chunk>& chunks, std::string_view paragraph,
                           std::size_t max_len, const SkipConfig& skip);

// The chunk length in characters for the `maxChunkLen` setting: clamped to 80..2000.
std::size_t chunk_length(std::uint64_t max_chunk_len);

}  // namespace zelt
