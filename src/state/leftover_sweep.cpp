#include "state/leftover_sweep.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "webui/webui_pointer.hpp"
#include "webui/webui_update.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

bool old_enough(const fs::directory_entry& entry, std::chrono::seconds min_age) {
  std::error_code ec;
  const auto changed = entry.last_write_time(ec);
  if (ec) return false;
  return fs::file_time_type::clock::now() - changed > min_age;
}

// Entries (not links) directly in `dir` of the kind `is_kind` accepts for which `remove` answers
// true, folders removed with what they hold.
template <class Kind, class Pred>
void remove_in(const fs::path& dir, std::chrono::seconds min_age, Kind is_kind, Pred remove) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::path> doomed;  // listed first: removing while reading may skip entries
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec || !is_kind(status)) continue;
    if (remove(it->path().filename().string()) && old_enough(*it, min_age))
      doomed.push_back(it->path());
  }
  for (const auto& p : doomed) fs::remove_all(p, ec);
}

template <class Pred>
void remove_files_in(const fs::path& dir, std::chrono::seconds min_age, Pred remove) {
  remove_in(
      dir, min_age, [](fs::file_status s) { return fs::is_regular_file(s); }, remove);
}

bool is_temporary(const std::string& name) {
  return name.ends_with(".tmp") || name.ends_with(".part");
}

}  // namespace

void sweep_leftovers(const fs::path& data_dir, const fs::path& docs_dir, const Index* index,
                     std::chrono::seconds min_age) {
  auto ends_tmp = [](const std::string& name) { return name.ends_with(".tmp"); };
  remove_files_in(data_dir, min_age, ends_tmp);
  remove_files_in(data_dir / "audio", min_age,
                  [](const std::string& name) { return name.ends_with(".part"); });
  // A bundle killed while it was unpacked, or an install killed between its two renames; and,
  // with a record that reads, every bundle it does not name: an install killed before it was
  // recorded or while it removed the bundles it replaced. Without a record the bundle in use is
  // unknown, and only the temporary folders go.
  remove_files_in(data_dir / "webui", min_age, ends_tmp);
  const auto record = read_webui_pointer(data_dir);
  remove_in(
      data_dir / "webui", min_age, [](fs::file_status s) { return fs::is_directory(s); },
      [&](const std::string& name) {
        return name.starts_with(kBundleTempPrefix) || name.starts_with(kBundleOldPrefix) ||
               (record && name != record->version);
      });

  if (index == nullptr) {
    remove_files_in(docs_dir, min_age, is_temporary);
    return;
  }
  std::unordered_set<std::string> kept;
  for (const DocMeta& d : index->docs) {
    kept.insert(d.id + "." + d.ext);  // an empty ext gives "id.", as the import names it
    kept.insert(d.id + ".json");
  }
  remove_files_in(docs_dir, min_age, [&](const std::string& name) { return !kept.contains(name); });
}

}  // namespace zelt
