#include "state/index_rebuild.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>
#include <string>
#include <unordered_set>

#include "parse/content.hpp"
#include "state/state_files.hpp"
#include "util/time.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Regular files directly in the folder, links and temporary files left out.
std::set<std::string> stored_names(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_symlink(entry_ec) || !it->is_regular_file(entry_ec)) continue;
    std::string name = it->path().filename().string();
    if (name.starts_with('.') || name.ends_with(".tmp") || name.ends_with(".part")) continue;
    names.insert(std::move(name));
  }
  return names;
}

// The stored original beside a content file: "<id>.<ext>" with a plain ext, or "<id>.".
std::optional<std::string> original_ext(const std::set<std::string>& names, const std::string& id) {
  const std::string prefix = id + ".";
  for (auto it = names.lower_bound(prefix); it != names.end() && it->starts_with(prefix); ++it) {
    std::string ext = it->substr(prefix.size());
    if (ext != "json" && ext.find('.') == std::string::npos) return ext;
  }
  return std::nullopt;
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

DocMeta entry_from_files(const fs::path& dir, const std::set<std::string>& names,
                         const std::string& id, const DocContent& content) {
  DocMeta d;
  d.id = id;
  d.remote_id = cloud_id(id);
  d.title = rebuilt_title(content, id);
  if (auto ext = original_ext(names, id)) {
    d.ext = std::move(*ext);
    std::error_code ec;
    const auto size = fs::file_size(dir / (id + "." + d.ext), ec);
    if (!ec) d.size = size;
  }
  d.added_at = changed_at(dir / (id + ".json"));
  d.n_chars = count_doc_chars(content.chunks);
  d.n_chunks = static_cast<std::uint32_t>(content.chunks.size());
  return d;
}

}  // namespace

Index rebuild_index(std::string_view damaged_text, const fs::path& docs_dir) {
  const std::set<std::string> names = stored_names(docs_dir);
  Index salvaged = salvage_index(damaged_text);
  Index index;
  index.categories = std::move(salvaged.categories);
  std::unordered_set<std::string> taken;
  for (DocMeta& d : salvaged.docs) {
    if (!plain_file_component(d.id) || !plain_file_component(d.ext) || taken.contains(d.id))
      continue;
    // A record whose files are all gone would only answer "doc_content_missing".
    if (!names.contains(d.id + ".json") && !names.contains(d.id + "." + d.ext)) continue;
    taken.insert(d.id);
    index.docs.push_back(std::move(d));
  }
  for (const std::string& name : names) {
    if (!name.ends_with(".json")) continue;
    const std::string id = name.substr(0, name.size() - 5);
    if (id.empty() || taken.contains(id)) continue;
    auto content = load_doc_content(docs_dir / name);
    if (!content) continue;
    index.docs.push_back(entry_from_files(docs_dir, names, id, *content));
    taken.insert(id);
  }
  return index;
}

LoadedIndex load_or_rebuild_index(const fs::path& index_path, const fs::path& docs_dir) {
  auto text = read_file_text(index_path);
  if (text) {
    if (auto index = read_index(*text)) return {std::move(*index), true};
  }
  set_aside_unreadable(index_path);
  return {rebuild_index(text ? *text : std::string(), docs_dir), false};
}

}  // namespace zelt
