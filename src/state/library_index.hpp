#pragma once
// One account's library index: its categories and the metadata of its documents, stored in
// "index-<library name>.json" (state/library_names.hpp).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.hpp"

namespace zelt {

struct Category {
  std::string id;
  std::string name;

  bool operator==(const Category&) const = default;
};

// Fields in the order their keys are written.
struct DocMeta {
  std::string id;
  std::optional<std::int64_t> remote_id;  // the cloud library's id; none while local only
  std::string title;
  std::string author;
  std::string ext;  // of the stored original, without the dot
  std::uint64_t size = 0;
  std::string added_at;
  std::optional<std::string> category_id;
  std::uint32_t progress_chunk = 0;
  double progress_sec = 0.0;
  bool audio_ready = false;
  std::optional<std::string> last_opened_at;
  bool title_custom = false;
  std::uint64_t n_chars = 0;   // 0: not yet known
  std::uint32_t n_chunks = 0;  // 0: not yet known

  // A complete, independent copy (safe to keep after the state lock is released).
  DocMeta clone() const { return *this; }

  bool operator==(const DocMeta&) const = default;
};

struct Index {
  std::vector<Category> categories;
  std::vector<DocMeta> docs;

  bool operator==(const Index&) const = default;
};

// The first entry with the id, or null.
DocMeta* find_entry(Index& index, std::string_view id);
const DocMeta* find_entry(const Index& index, std::string_view id);

// Reads an index file strictly. Callers go on with an empty index on any failure.
Result<Index> load_index(const std::filesystem::path& path);
// load_index for the state's own index files: on any failure an empty index, after moving a file
// that exists but cannot be read aside (the empty index will be saved under its name).
Index load_index_or_empty(const std::filesystem::path& path);
// Reads an index from JSON text with the same rules (exposed for tests and tools).
Result<Index> read_index(std::string_view json_text);
// What still reads of a damaged index: every category and document record that is whole in the
// text (a file cut short, or damaged in its middle, keeps those before the damage; a list given
// twice gives the records of both), each value that does not read left at its default.
Index salvage_index(std::string_view json_text);

nlohmann::ordered_json category_to_json(const Category& category);
nlohmann::ordered_json doc_meta_to_json(const DocMeta& meta);
nlohmann::ordered_json index_to_json(const Index& index);

}  // namespace zelt
