#pragma once
// Getting a library back when its index file is lost or cannot be read: the documents' own files
// are still in the account's folder, and a damaged index file still holds most of its records.

#include <filesystem>
#include <string_view>

#include "state/library_index.hpp"

namespace zelt {

// The records of `damaged_text` that still read (see salvage_index) whose document still has a
// file in `docs_dir`, then an entry for every other document there whose content file reads,
// made from its files: title from its contents, extension and size from its stored original,
// counts from its chunks, the cloud id from an "r" id. Changes no file.
Index rebuild_index(std::string_view damaged_text, const std::filesystem::path& docs_dir);

struct LoadedIndex {
  Index index;
  // False when the file was missing or unreadable and the index was rebuilt: the folder may then
  // hold documents that no index named, which must not be taken for leftovers.
  bool read_from_file = false;
};

// The state's index of one account: read strictly from `index_path`; else a file that exists is
// moved aside (the next save writes under its name) and the index is rebuilt from it and from
// `docs_dir`.
LoadedIndex load_or_rebuild_index(const std::filesystem::path& index_path,
                                  const std::filesystem::path& docs_dir);

}  // namespace zelt
