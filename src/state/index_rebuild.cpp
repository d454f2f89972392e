#include "state/index_rebuild.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "parse/content.hpp"
#include "state/doc_staging.hpp"
#include "state/library_names.hpp"
#include "state/state_files.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Regular files directly in the folder, links, hidden and temporary files left out; a listing the
// system fails is answered: taken for an empty folder, it would drop the entries it has files for.
Result<std::set<std::string>> stored_names(const fs::path& dir) {
  ZELT_TRY(const std::vector<fs::path> files, entries_of_kind(dir, fs::file_type::regular));
  std::set<std::string> names;
  for (const fs::path& p : files) {
    std::string name = p.filename().string();
    if (!name.starts_with('.') && !is_temporary_name(name)) names.insert(std::move(name));
  }
  return names;
}

// The start of the text, at most `max` scalar values, trimmed.
std::string text_start(std::string_view text, std::size_t max) {
  text = trim(text);
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max && pos < text.size(); ++n) next_code_point(text, pos);
  return std::string(trim(text.substr(0, pos)));
}

std::string rebuilt_title(const DocContent& content, const std::string& id) {
  for (const TocEntry& e : content.toc)
    if (!trim(e.title).empty()) return std::string(trim(e.title));
  for (const Chunk& c : content.chunks)
    if (!c.skip && !trim(c.text).empty()) return text_start(c.text, 80);
  return id;
}

std::optional<std::int64_t> cloud_id(const std::string& id) {
  if (id.size() < 2 || id[0] != 'r') return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(id.data() + 1, id.data() + id.size(), n);
  if (ec != std::errc() || end != id.data() + id.size() || n <= 0) return std::nullopt;
  return n;
}

std::string changed_at(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return now_utc_iso();
  const auto since = fs::file_time_type::clock::now() - t;
  return utc_iso(std::chrono::system_clock::now() -
                 std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

// The originals of document `id` in the folder: "<id>.<ext>" with a plain ext, or "<id>.".
std::vector<std::string> original_exts(const std::set<std::string>& names, const std::string& id) {
  std::vector<std::string> exts;
  const std::string prefix = id + ".";
  for (auto it = names.lower_bound(prefix); it != names.end() && it->starts_with(prefix); ++it) {
    std::string ext = it->substr(prefix.size());
    if (ext != "json" && ext.find('.') == std::string::npos) exts.push_back(std::move(ext));
  }
  return exts;
}

std::uint64_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

// An entry made from a document's files alone: title from its contents (its id when the content
// file does not read, so that reprocess_doc can read the original again), extension and size
// from its stored original, counts from its chunks, the cloud id from an "r" id.
DocMeta entry_from_files(const fs::path& dir, const std::set<std::string>& names,
                         const std::string& id) {
  DocMeta d;
  d.id = id;
  d.remote_id = cloud_id(id);
  d.title = id;
  if (const auto exts = original_exts(names, id); !exts.empty()) {
    d.ext = exts.front();
    d.size = size_of(dir / (id + "." + d.ext));
    d.added_at = changed_at(dir / (id + "." + d.ext));
  }
  if (names.contains(id + ".json")) {
    d.added_at = changed_at(dir / (id + ".json"));
    if (auto content = load_doc_content(dir / (id + ".json"))) {
      d.title = rebuilt_title(*content, id);
      d.n_chars = count_doc_chars(content->chunks);
      d.n_chunks = static_cast<std::uint32_t>(content->chunks.size());
    }
  }
  return d;
}

bool has_a_file(const std::set<std::string>& names, const DocMeta& d) {
  return names.contains(d.id + ".json") || names.contains(d.id + "." + d.ext) ||
         !original_exts(names, d.id).empty();
}

// Appends the entries of `docs` that `keep` accepts and whose id and ext are plain names, the id
// not yet in `taken` (the first record of an id wins), and takes their ids.
template <class Keep>
void add_entries(Index& index, std::unordered_set<std::string>& taken, std::vector<DocMeta> docs,
                 Keep keep) {
  for (DocMeta& d : docs) {
    if (!plain_file_component(d.id) || !plain_file_component(d.ext) || taken.contains(d.id) ||
        !keep(d))
      continue;
    taken.insert(d.id);
    index.docs.push_back(std::move(d));
  }
}

void add_categories(Index& index, std::vector<Category> categories) {
  for (Category& c : categories) {
    const bool known = std::any_of(index.categories.begin(), index.categories.end(),
                                   [&](const Category& k) { return k.id == c.id; });
    if (!known) index.categories.push_back(std::move(c));
  }
}

}  // namespace

Result<bool> reconcile_with_files(Index& index, const fs::path& docs_dir,
                                  const std::function<const Index&()>& earlier) {
  ZELT_TRY_STATUS(restore_staged_files(docs_dir, index));  // moves files, not entries
  bool changed = false;
  ZELT_TRY(const std::set<std::string> names, stored_names(docs_dir));
  // An original that lost its name in the entry (a damaged or null ext) is there under one other.
  for (DocMeta& d : index.docs) {
    if (!plain_file_component(d.id) || names.contains(d.id + "." + d.ext)) continue;
    const auto exts = original_exts(names, d.id);
    if (exts.size() != 1) continue;
    d.ext = exts.front();
    changed = true;
  }
  std::unordered_set<std::string> listed;
  for (const DocMeta& d : index.docs) listed.insert(d.id);
  std::set<std::string> unlisted;
  for (const std::string& name : names) {
    std::string id = doc_id_of_name(name);
    if (!id.empty() && !listed.contains(id)) unlisted.insert(std::move(id));
  }
  for (const std::string& id : unlisted) {
    const Index& known = earlier();
    const DocMeta* record = find_entry(known, id);
    DocMeta d = record != nullptr ? record->clone() : entry_from_files(docs_dir, names, id);
    if (const auto exts = original_exts(names, id);
        !names.contains(d.id + "." + d.ext) && !exts.empty())
      d.ext = exts.front();
    if (record != nullptr && d.category_id &&
        std::none_of(index.categories.begin(), index.categories.end(),
                     [&](const Category& c) { return c.id == *d.category_id; })) {
      // Its category comes back with it.
      for (const Category& c : known.categories)
        if (c.id == *d.category_id) index.categories.push_back(c);
    }
    index.docs.push_back(std::move(d));
    changed = true;
  }
  return changed;
}

Result<Index> rebuild_index(std::string_view damaged_text, const Index& earlier,
                            const fs::path& docs_dir) {
  Index salvaged = salvage_index(damaged_text);
  // Every record either file still holds: the damaged file's are the newer.
  Index candidates;
  std::unordered_set<std::string> seen;
  add_entries(candidates, seen, std::move(salvaged.docs), [](const DocMeta&) { return true; });
  add_entries(candidates, seen, earlier.docs, [](const DocMeta&) { return true; });
  ZELT_TRY_STATUS(restore_staged_files(docs_dir, candidates));

  ZELT_TRY(const std::set<std::string> names, stored_names(docs_dir));
  Index index;
  add_categories(index, std::move(salvaged.categories));
  add_categories(index, earlier.categories);
  std::unordered_set<std::string> taken;
  // A record whose files are all gone would only answer "doc_content_missing".
  add_entries(index, taken, std::move(candidates.docs),
              [&](const DocMeta& d) { return has_a_file(names, d); });
  ZELT_TRY_STATUS(reconcile_with_files(index, docs_dir, [&]() -> const Index& { return earlier; }));
  return index;
}

Result<LoadedIndex> load_or_rebuild_index(const fs::path& index_path, const fs::path& docs_dir) {
  // The copy kept from before the index's last replacement, read only when needed: what it still
  // tells of a document the index lost. One the system could not read fails the start after all,
  // rather than lose what it tells.
  std::optional<Index> previous;
  Status previous_read;
  auto earlier = [&]() -> const Index& {
    if (!previous) {
      auto text = read_stored_file(previous_index_path(index_path));
      if (!text) previous_read = fail(std::move(text.error()));
      previous = text && *text ? salvage_index(**text) : Index{};
    }
    return *previous;
  };

  // A file the system could not read may be whole: nothing is set aside or rebuilt on it.
  ZELT_TRY(const std::optional<std::string> text, read_stored_file(index_path));
  LoadedIndex out;
  // A save killed after keeping the copy and before renaming the new index leaves the copy a
  // second name of the index itself, which damage in place would hit too: it gets bytes of its
  // own, or goes (the index holds all it held).
  if (const fs::path copy = previous_index_path(index_path);
      same_file(index_path, copy) && !(text && write_json_text(copy, *text)))
    ::unlink(copy.c_str());
  if (text) {
    if (auto index = read_index(*text)) {
      out.index = std::move(*index);
      out.read_from_file = true;
    }
  }
  if (!out.read_from_file) {
    // Rebuilt before the damaged file steps aside: a folder the system fails to list ends the
    // start with the file where the next start reads it again.
    ZELT_TRY(out.index, rebuild_index(text ? *text : std::string(), earlier(), docs_dir));
    set_aside_unreadable(index_path);
    ZELT_TRY_STATUS(previous_read);
    out.changed = out.index != Index{};  // a first start stores nothing yet
    return out;
  }
  ZELT_TRY(out.changed, reconcile_with_files(out.index, docs_dir, earlier));
  ZELT_TRY_STATUS(previous_read);
  return out;
}

}  // namespace zelt
