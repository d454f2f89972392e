#pragma once
// The rule set of this run: read once from "artifacts.json" in the data directory (shared by
// every account of the machine's user), replaced only by a sync that brings another revision.

#include <filesystem>

#include "artifacts/artifact.hpp"

namespace zelt {

class AppState;

// data_dir/artifacts.json
std::filesystem::path artifacts_file_path(const AppState& state);

// A copy of the current set. The first call of the run reads the file under the cache lock
// (callers arriving meanwhile wait for it); a missing or unreadable file gives the empty set for
// the rest of the run. Never fails.
ArtifactSet load_artifact_set(AppState& state);

// Installs a set from the service: under the cache lock, rewrites the file, then replaces the
// set, marks it loaded and empties the compiled rules. A write that fails (a full disk) changes
// nothing, in memory either, and answers the writer's error: a set said to be stored is stored,
// and the next sync asks again.
Status replace_artifact_set(AppState& state, ArtifactSet set);

}  // namespace zelt
