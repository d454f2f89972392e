#pragma once
// An account's index as loaded, in line with its documents folder: a document whose files are
// there is never lost for want of an entry. When the index file is lost or cannot be read, the
// library comes back from what the damaged file still holds, from the copy kept from before its
// last replacement and from the documents' own files.

#include <filesystem>
#include <functional>
#include <string_view>

#include "state/library_index.hpp"

namespace zelt {

// Every record either file holds, the damaged index's first (see salvage_index), then those of
// `earlier` (the copy kept from before its last replacement) that it lacks, each kept while its
// document has a file in `docs_dir` (files waiting in a staging folder are put back for them
// first), then reconcile_with_files. Changes no file but those it puts back. A listing of the
// folder that the system fails is answered.
Result<Index> rebuild_index(std::string_view damaged_text, const Index& earlier,
                            const std::filesystem::path& docs_dir);

// Brings an index in line with the documents folder without removing anything: files of listed
// documents waiting in a staging folder go back in place; an entry whose original is missing
// under its ext but there under exactly one other takes that ext (a damaged or null ext); and a
// document with files in the folder that no entry names is taken back, with its record from
// `earlier` when that names it, else made from its files: title from its contents, extension
// and size from its stored original, counts from its chunks, the cloud id from an "r" id (an
// original whose content file does not read is listed too, titled by its id, for
// reprocess_doc). `earlier` is called only when a document must be taken back. Answers whether
// the index changed, or the system's error of a listing that failed.
Result<bool> reconcile_with_files(Index& index, const std::filesystem::path& docs_dir,
                                  const std::function<const Index&()>& earlier);

struct LoadedIndex {
  Index index;
  // False when the file was missing or unreadable and the index was rebuilt.
  bool read_from_file = false;
  // The index differs from its file (rebuilt, or reconciled with the files): save it.
  bool changed = false;
};

// The state's index of one account: read strictly from `index_path` and reconciled with
// `docs_dir`; else a file that exists is moved aside (the next save writes under its name) and
// the index is rebuilt from it, from the copy kept from before its last replacement
// (previous_index_path) and from `docs_dir`. A file the system cannot read (EIO, EMFILE) is not
// damage, nor a folder it cannot list: its error is answered and nothing is moved aside.
Result<LoadedIndex> load_or_rebuild_index(const std::filesystem::path& index_path,
                                          const std::filesystem::path& docs_dir);

}  // namespace zelt
