#pragma once
// A document's blocks cut into numbered chunks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chunker/chunk.hpp"
#include "parse/blocks.hpp"
#include "state/skip_config.hpp"

namespace zelt {

struct BlockChunks {
  std::vector<Chunk> chunks;
  std::vector<std::uint32_t> first_chunk;  // per block, the number of its first chunk
};

// Drops control characters from each block's text and cuts it into chunks of at most `max_len`
// characters, taking the texts over (each block's text is let go once it is cut, so the
// document is not held twice). Each block is cut on its own, so a long document is cut in parts
// side by side, on up to `threads` threads; the result is the same on any number.
BlockChunks chunk_blocks(std::vector<Block>& blocks, const SkipConfig& skip, std::size_t max_len,
                         unsigned threads);

}  // namespace zelt
