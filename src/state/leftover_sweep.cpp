#include "state/leftover_sweep.hpp"

#include <string>
#include <unordered_set>

namespace zelt {

namespace fs = std::filesystem;

namespace {

bool old_enough(const fs::directory_entry& entry, std::chrono::seconds min_age) {
  std::error_code ec;
  const auto changed = entry.last_write_time(ec);
  if (ec) return false;
  return fs::file_time_type::clock::now() - changed > min_age;
}

// Regular files (not links) directly in `dir` for which `remove` answers true.
template <class Pred>
void remove_files_in(const fs::path& dir, std::chrono::seconds min_age, Pred remove) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::path> doomed;  // listed first: removing while reading may skip entries
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    if (remove(it->path().filename().string()) && old_enough(*it, min_age))
      doomed.push_back(it->path());
  }
  for (const auto& p : doomed) fs::remove(p, ec);
}

}  // namespace

void sweep_leftovers(const fs::path& data_dir, const fs::path& docs_dir, const Index& index,
                     std::chrono::seconds min_age) {
  remove_files_in(data_dir, min_age,
                  [](const std::string& name) { return name.ends_with(".tmp"); });
  remove_files_in(data_dir / "audio", min_age,
                  [](const std::string& name) { return name.ends_with(".part"); });

  std::unordered_set<std::string> kept;
  for (const DocMeta& d : index.docs) {
    kept.insert(d.id + "." + d.ext);  // an empty ext gives "id.", as the import names it
    kept.insert(d.id + ".json");
  }
  remove_files_in(docs_dir, min_age, [&](const std::string& name) { return !kept.contains(name); });
}

}  // namespace zelt
