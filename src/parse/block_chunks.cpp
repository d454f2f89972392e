#include "parse/block_chunks.hpp"

#include <string>
#include <utility>

#include "chunker/clean.hpp"
#include "chunker/sentences.hpp"
#include "parse/decode.hpp"
#include "util/split_work.hpp"

namespace zelt {

namespace {

// Control characters are never spoken, whatever format brought them.
void drop_block_control_chars(Block& block) {
  // A paragraph keeps its one-line form: "a \0 b" must not leave two spaces behind.
  if (drop_control_chars(block.text) && block.kind == BlockKind::Paragraph)
    block.text = collapse_whitespace(block.text);
}

// Blocks [begin, end) into `chunks`, numbered from 0, with each block's first chunk.
void cut_range(std::vector<Block>& blocks, std::size_t begin, std::size_t end,
               const SkipConfig& skip, std::size_t max_len, std::vector<Chunk>& chunks,
               std::vector<std::uint32_t>& first_chunk) {
  // About one chunk per block and per two chunk lengths of bytes (a character takes one to four):
  // growing the list by doubling would hold its old and new arrays at once, and for a document
  // of millions of short paragraphs that is hundreds of megabytes.
  std::size_t expected_chunks = 0;
  for (std::size_t b = begin; b < end; ++b) {
    drop_block_control_chars(blocks[b]);
    expected_chunks += 1 + blocks[b].text.size() / (2 * max_len);
  }
  chunks.reserve(expected_chunks);
  for (std::size_t b = begin; b < end; ++b) {
    Block& block = blocks[b];
    first_chunk[b] = static_cast<std::uint32_t>(chunks.size());
    const std::string text = std::move(block.text);
    switch (block.kind) {
      case BlockKind::Quote:
        push_block_chunk(chunks, text, skip.quotes, max_len);
        break;
      case BlockKind::Code:
        push_block_chunk(chunks, text, skip.code, max_len);
        break;
      case BlockKind::Table:
        push_block_chunk(chunks, text, skip.tables, max_len);
        break;
      case BlockKind::Heading:
        push_heading_chunk(chunks, text, block.level, max_len);
        break;
      case BlockKind::Paragraph:
        push_paragraph_chunks(chunks, text, max_len, skip);
        break;
    }
  }
}

}  // namespace

BlockChunks chunk_blocks(std::vector<Block>& blocks, const SkipConfig& skip, std::size_t max_len,
                         unsigned threads) {
  BlockChunks out;
  out.first_chunk.resize(blocks.size());
  const std::size_t parts = part_count(blocks.size(), threads, kMinItemsPerThread);
  if (parts == 1) {
    cut_range(blocks, 0, blocks.size(), skip, max_len, out.chunks, out.first_chunk);
    return out;
  }
  // The parts' chunks are joined in order, their numbers (and their blocks' first chunks)
  // moved on by the chunks of the parts before.
  std::vector<std::vector<Chunk>> cut(parts);
  std::vector<std::size_t> part_begin(parts + 1, blocks.size());
  for_each_part(blocks.size(), parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
    part_begin[part] = begin;
    cut_range(blocks, begin, end, skip, max_len, cut[part], out.first_chunk);
  });
  std::size_t total = 0;
  for (const std::vector<Chunk>& chunks : cut) total += chunks.size();
  out.chunks.reserve(total);
  for (std::size_t part = 0; part < parts; ++part) {
    const auto offset = static_cast<std::uint32_t>(out.chunks.size());
    for (Chunk& chunk : cut[part]) {
      chunk.i += offset;
      out.chunks.push_back(std::move(chunk));
    }
    std::vector<Chunk>().swap(cut[part]);
    for (std::size_t b = part_begin[part]; b < part_begin[part + 1]; ++b) {
      out.first_chunk[b] += offset;
    }
  }
  return out;
}

}  // namespace zelt
