#include "artifacts/artifact_store.hpp"

#include <optional>
#include <string>

#include "state/app_state.hpp"
#include "state/state_files.hpp"

namespace zelt {

std::filesystem::path artifacts_file_path(const AppState& state) {
  return state.data_dir / "artifacts.json";
}

ArtifactSet load_artifact_set(AppState& state) {
  auto cache = state.artifact_cache.lock();
  if (!cache->loaded) {
    cache->set = {};
    auto text = read_stored_file(artifacts_file_path(state));
    if (text && *text) {
      if (auto set = parse_artifact_set(**text)) cache->set = std::move(*set);
    }
    // A file the system could not read is read again next time.
    cache->loaded = text.has_value();
  }
  return cache->set;
}

Status replace_artifact_set(AppState& state, ArtifactSet set) {
  auto cache = state.artifact_cache.lock();
  // The writer creates a missing data directory. Under the lock, so the file always ends up
  // holding the set installed last.
  ZELT_TRY_STATUS(write_json_file(artifacts_file_path(state), artifact_set_to_json(set)));
  cache->set = std::move(set);
  cache->loaded = true;
  // Emptied in the same hold as the set, so rules compiled from the old set are never reused.
  cache->rules_key.clear();
  cache->rules.clear();
  return {};
}

}  // namespace zelt
