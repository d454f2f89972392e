#include "state/audio_ready_reset.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "state/library_names.hpp"
#include "state/save_together.hpp"
#include "state/state_files.hpp"
#include "util/json.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Answers whether a flag was set.
bool clear_flags(Index& index) {
  bool changed = false;
  for (DocMeta& d : index.docs) {
    changed = changed || d.audio_ready;
    d.audio_ready = false;
  }
  return changed;
}

// The index files of the data directory: every account's "index-<name>.json", and the
// "index.json" of the single-library layout, which a later switch still moves into an account.
// A listing the system fails is answered: a library it did not see would keep flags for audio
// that is gone.
Result<std::vector<fs::path>> index_files(const fs::path& data_dir) {
  // Links are left out: rewriting one would put a file in its place.
  ZELT_TRY(std::vector<fs::path> files, entries_of_kind(data_dir, fs::file_type::regular));
  std::erase_if(files, [](const fs::path& p) {
    const std::string name = p.filename().string();
    return name != "index.json" && !(name.starts_with("index-") && name.ends_with(".json"));
  });
  return files;
}

// Rewrites, in each library's index file but the current one's, the flags that are set.
Status clear_other_libraries(AppState& state, const StateInner& inner) {
  if (state.memory_only) return {};
  const fs::path current = index_file_path(state.data_dir, inner.library);
  ZELT_TRY(const std::vector<fs::path> files, index_files(state.data_dir));
  for (const fs::path& file : files) {
    if (file == current) continue;
    // A damaged file has no flags to clear; one the system could not read may well have.
    ZELT_TRY(const std::optional<std::string> text, read_stored_file(file));
    if (!text) continue;
    auto index = read_index(*text);
    if (!index || !clear_flags(*index)) continue;
    // An earlier save's record may name this file: settled before the file changes.
    ZELT_TRY_STATUS(finish_interrupted_save(state.data_dir));
    ZELT_TRY_STATUS(write_json_text(file, to_pretty_json(index_to_json(*index))));
  }
  return {};
}

}  // namespace

Status reset_audio_ready_everywhere(AppState& state, StateInner& inner) {
  Status stored = clear_other_libraries(state, inner);
  if (stored)
    stored = state.save_change_locked(inner, [](StateInner& s) { return clear_flags(s.index); });
  // Counted after a failure too: a file written before it has lost its flags all the same.
  state.audio_cache_clears.fetch_add(1);
  return stored;
}

}  // namespace zelt
