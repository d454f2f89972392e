#pragma once
// What interrupted work leaves in the data directory: the JSON writer's temporary files, the
// speech cache's partial downloads, the staging folders of a document's files (state/
// doc_staging.hpp) and a web-UI bundle's half-unpacked folder. Swept at start, under the data
// directory's lock (state/data_dir_lock.hpp): no other process can be writing then, and this
// one has not begun, so every temporary file found is a dead one, however young.

#include <filesystem>

#include "state/library_index.hpp"

namespace zelt {

// Removes "*.tmp" files at the root of `data_dir` (not the record and links a save keeps to put
// its files back: finish_interrupted_save settles those) and in its "webui" folder, "*.part" files
// in its audio folder, the web-UI updater's temporary and set-aside bundle folders (".tmp-*",
// ".old-*" in "webui") and, when "webui.json" reads, every bundle folder it does not name; and in
// `docs_dir` (the current account's documents only) its temporary files ("*.tmp", "*.part") and
// the staging folders that hold no file of a document `index` names (files restore_staged_files
// could not put back stay). A file named as a document ("<id>.json", "<id>.<ext>") is never
// removed here: only delete_doc removes those. A link at one of these temporary names goes too
// (the link, never what it points to). Never follows links, never touches other accounts. Call it
// with the data directory's lock held, before any work starts. Failures are ignored (nothing goes
// from a folder the system fails to list): the next start tries again.
void sweep_leftovers(const std::filesystem::path& data_dir, const std::filesystem::path& docs_dir,
                     const Index& index);

}  // namespace zelt
