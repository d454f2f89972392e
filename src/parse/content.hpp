#pragma once
// A document's stored content ("<id>.json" beside the stored original "<id>.<ext>") and the
// replies that show a document to the page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chunker/chunk.hpp"
#include "state/library_index.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;

struct DocContent {
  std::vector<TocEntry> toc;
  std::vector<Chunk> chunks;

  bool operator==(const DocContent&) const = default;
};

struct DocPayload {
  DocMeta meta;
  std::vector<TocEntry> toc;
  std::vector<Chunk> chunks;
};

// Paths in the current account's documents folder. The id must come from the library index
// (or be one the program made): ids from the page are looked up before a path is formed.
std::filesystem::path doc_content_path(const AppState& state, std::string_view id);
std::filesystem::path doc_original_path(const AppState& state, std::string_view id,
                                        std::string_view ext);
// The content file in library `library`'s folder, for work that fixed its account at its start
// (AppState::current_library).
std::filesystem::path doc_content_path(const AppState& state, const std::string& library,
                                       std::string_view id);

// Whether an id or extension taken from the index is one plain file-name component: a damaged
// entry ("../x") must never lead a path out of the documents folder.
bool plain_file_component(std::string_view s);

// Reads a content file strictly; nothing when it is missing or breaks any rule. A file the system
// could not read is no damaged one: "cannot read <path>: <why>".
Result<std::optional<DocContent>> read_doc_content_file(const std::filesystem::path& path);
// The same with a file the system could not read answered as none too, for a caller that only
// learns what it can (counts, a title) and tries again later.
std::optional<DocContent> load_doc_content(const std::filesystem::path& path);
std::optional<DocContent> read_doc_content(std::string_view json_text);
// Writes through the temporary sibling; reports nothing (a failure keeps the old file).
Status save_doc_content(const std::filesystem::path& path, const DocContent& content);

// Compact reply text, keys in record order.
std::string serialize_doc_payload(DocPayload payload);
void serialize_doc_meta(const DocMeta& meta, std::string& reply);

// Sum of the chunks' lengths in Unicode scalar values.
std::uint64_t count_doc_chars(const std::vector<Chunk>& chunks);

}  // namespace zelt
