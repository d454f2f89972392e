#include "state/leftover_sweep.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "state/doc_staging.hpp"
#include "state/save_together.hpp"
#include "state/state_files.hpp"
#include "util/folder_listing.hpp"
#include "webui/webui_pointer.hpp"
#include "webui/webui_update.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Entries directly in `dir` of `kind` for which `remove` answers true, folders removed with what
// they hold; a link is removed itself, never what it points to. A folder the system fails to list
// is left as it is, for the next start.
template <class Pred>
void remove_in(const fs::path& dir, fs::file_type kind, Pred remove) {
  const auto entries = entries_of_kind(dir, kind);
  if (!entries) return;
  for (const fs::path& p : *entries) {
    std::error_code ec;
    if (remove(p)) fs::remove_all(p, ec);
  }
}

// Files, and links (a link at a temporary name is none of the program's files, and a writer
// would only remove it too), whose names `remove` accepts.
template <class Pred>
void remove_files_in(const fs::path& dir, Pred remove) {
  for (const fs::file_type kind : {fs::file_type::regular, fs::file_type::symlink})
    remove_in(dir, kind, [&](const fs::path& p) { return remove(p.filename().string()); });
}

bool ends_tmp(const std::string& name) {
  return name.ends_with(".tmp");
}

// Whether a staging folder holds a file of a document the index names; one the system fails to
// list is kept.
bool holds_a_listed_file(const fs::path& dir, const std::unordered_set<std::string>& listed) {
  const auto entries = list_folder(dir);
  if (!entries) return true;
  return std::ranges::any_of(
      *entries, [&](const FolderEntry& e) { return listed.contains(doc_id_of_name(e.name)); });
}

}  // namespace

void sweep_leftovers(const fs::path& data_dir, const fs::path& docs_dir, const Index& index) {
  // A save's links are its record for putting files back: finish_interrupted_save's to remove.
  remove_files_in(data_dir,
                  [](const std::string& name) { return ends_tmp(name) && !is_save_record(name); });
  remove_files_in(data_dir / "audio",
                  [](const std::string& name) { return name.ends_with(".part"); });
  // A bundle killed while it was unpacked, or an install killed between its two renames; and,
  // with a record that reads, every bundle it does not name: an install killed before it was
  // recorded or while it removed the bundles it replaced. Without a record the bundle in use is
  // unknown, and only the temporary folders go.
  remove_files_in(data_dir / "webui", ends_tmp);
  const auto record = read_webui_pointer(data_dir);
  remove_in(data_dir / "webui", fs::file_type::directory, [&](const fs::path& p) {
    const std::string name = p.filename().string();
    return name.starts_with(kBundleTempPrefix) || name.starts_with(kBundleOldPrefix) ||
           (record && name != record->version);
  });

  std::unordered_set<std::string> listed, named;
  for (const DocMeta& d : index.docs) {
    listed.insert(d.id);
    named.insert(d.id + "." + d.ext);  // an original stored with an ext such as "part"
  }
  remove_files_in(docs_dir, [&](const std::string& name) {
    return is_temporary_name(name) && !named.contains(name);
  });
  remove_in(docs_dir, fs::file_type::directory, [&](const fs::path& p) {
    return is_staging_name(p.filename().string()) && !holds_a_listed_file(p, listed);
  });
}

}  // namespace zelt
