#include "artifacts/artifact_store.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "state/app_state.hpp"

namespace zelt {

namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::filesystem::path artifacts_file_path(const AppState& state) {
  return state.data_dir / "artifacts.json";
}

ArtifactSet load_artifact_set(AppState& state) {
  auto cache = state.artifact_cache.lock();
  if (!cache->loaded) {
    cache->set = {};
    if (auto text = read_whole_file(artifacts_file_path(state))) {
      if (auto set = parse_artifact_set(*text)) cache->set = std::move(*set);
    }
    cache->loaded = true;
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
