#pragma once
// The import pipeline: one file to a title, author, table of contents and numbered chunks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chunker/chunk.hpp"
#include "parse/blocks.hpp"
#include "state/skip_config.hpp"
#include "util/result.hpp"

namespace zelt {

struct ParsedDoc {
  std::string title;
  std::string author;
  std::vector<TocEntry> toc;
  std::vector<Chunk> chunks;
  std::vector<std::uint32_t> unreadable_pages;  // pages (from 1) the reader could not read whole
};

// Picks the reader by extension and turns its blocks into chunks. Keeps no state and writes
// nothing; run it on the blocking pool.
Result<ParsedDoc> parse_document(const std::filesystem::path& path, const SkipConfig& skip,
                                 std::uint64_t max_chunk_len);

// A look at the first bytes of a file whose format has a signature (PDF: "%PDF-" within the
// first 1024 bytes), so that a file its reader would refuse only after reading all of it is
// refused at once: "PDF error: not a PDF file". Other formats pass.
Status check_format_head(const std::filesystem::path& path, const std::string& ext);

// The part of parse_document after the reader: blocks to numbered chunks, the reader's entries
// to a de-duplicated table of contents, and the title (fallback_title when the reader's is
// blank). A long document's blocks are cut on up to `threads` threads.
ParsedDoc chunk_doc_blocks(DocBlocks doc, const std::string& fallback_title, const SkipConfig& skip,
                           std::uint64_t max_chunk_len, unsigned threads = 1);

// The extension of a file name as the library keeps it: after the last ".", lower-cased; empty
// when there is none (no dot, or only a leading one) or the name ends with a dot.
std::string file_extension(const std::filesystem::path& path);
// The file name up to its last "." (whole when it has none or only a leading one); "doc" when
// the path has no file name.
std::string default_title(const std::filesystem::path& path);

struct TocKeyHash {
  std::size_t operator()(const std::pair<std::string, std::uint32_t>& k) const;
};
using TocKeySet = std::unordered_set<std::pair<std::string, std::uint32_t>, TocKeyHash>;

// True when (lower-cased title, chunk) was not yet in the set, and adds it.
bool insert_toc_key(TocKeySet& seen, const TocEntry& entry);

}  // namespace zelt
