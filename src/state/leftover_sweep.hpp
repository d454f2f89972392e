#pragma once
// What interrupted work leaves in the data directory: the JSON writer's temporary files, the
// speech cache's partial downloads, a killed import's copy and content file that no index entry
// names, and a web-UI bundle's half-unpacked folder. Swept at start so that a library never
// grows with dead files.

#include <chrono>
#include <filesystem>

#include "state/library_index.hpp"

namespace zelt {

// Removes, when last changed more than `min_age` ago (a younger file may belong to work in
// progress): "*.tmp" files at the root of `data_dir` and in its "webui" folder, "*.part" files in
// its audio folder, the web-UI updater's temporary and set-aside bundle folders (".tmp-*",
// ".old-*" in "webui") and, when "webui.json" reads, every bundle folder it does not name; and
// in `docs_dir` (the current account's documents only) temporary files and, given the index read
// from its file, every regular file that is neither an entry's stored original nor its content
// file. Without that index (null: it was missing or rebuilt) no document can be told from a
// leftover, and only the temporary files go. Never follows links, never touches other accounts.
// Failures are ignored: the next start tries again.
void sweep_leftovers(const std::filesystem::path& data_dir, const std::filesystem::path& docs_dir,
                     const Index* index, std::chrono::seconds min_age);

}  // namespace zelt
