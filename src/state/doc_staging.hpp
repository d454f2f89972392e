#pragma once
// A document's files on their way into the library, or out of it, or a document's new content,
// wait beside the documents in a hidden folder of their own (".<id>.<n>.part") under their own
// names while the index is saved: the save decides, and a process killed before it leaves
// nothing that looks like a document. What a killed process left there is settled at the next
// start by the index alone: the files of a document it names go back in place
// (restore_staged_files), the others are swept with the temporary files.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "state/library_index.hpp"
#include "util/result.hpp"

namespace zelt {

class StagedDocFiles {
 public:
  // A new, empty staging folder in `docs_dir` (created 0700 when missing) for document `id`.
  static Result<StagedDocFiles> create(const std::filesystem::path& docs_dir,
                                       const std::string& id);
  StagedDocFiles(StagedDocFiles&& other) noexcept;
  StagedDocFiles& operator=(StagedDocFiles&&) = delete;
  StagedDocFiles(const StagedDocFiles&) = delete;
  // Removes the folder with whatever it still holds.
  ~StagedDocFiles();

  // Where the document's file `name` waits.
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  // Moves the document's file `name` out of the documents folder to wait here; a file that is
  // not there is no failure.
  Status take(const std::string& name);
  // Moves every file waiting here into the documents folder under its own name, never over a
  // file that stands there. On a failure (a listing of the folder too) what was moved goes back
  // and the error is answered.
  Status place();
  // Leaves the folder and what it holds to the next start, which settles it by the index.
  void keep() { dir_.clear(); }

 private:
  StagedDocFiles(std::filesystem::path docs_dir, std::filesystem::path dir)
      : docs_dir_(std::move(docs_dir)), dir_(std::move(dir)) {}
  std::filesystem::path docs_dir_;
  std::filesystem::path dir_;  // empty once moved from
};

// Whether a name is a temporary file's ("*.tmp", "*.part"): never a document's own file, since
// no document is stored with such an extension.
bool is_temporary_name(std::string_view name);

// Whether a name in a documents folder is that of a staging folder.
bool is_staging_name(std::string_view name);

// The document a file in a documents folder (or in a staging folder) belongs to by its name:
// what stands before the last dot ("l1" for "l1.json", "l1.pdf" and "l1."); empty for a name
// without one, a hidden name or a temporary file.
std::string doc_id_of_name(std::string_view name);

// Moves files waiting in the staging folders of `docs_dir` into place when `index` names their
// document and nothing stands under their name; a staging folder left empty goes. A content file
// that waits while one stands under its name (a reprocess's, interrupted) replaces it when the
// document's entry gives its counts and not the standing one's, and goes otherwise. Answers how
// many files moved, or the system's error of a listing that failed (what did not move waits for
// a later start).
Result<std::size_t> restore_staged_files(const std::filesystem::path& docs_dir, const Index& index);

}  // namespace zelt
