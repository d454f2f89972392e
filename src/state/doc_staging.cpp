#include "state/doc_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parse/content.hpp"
#include "state/state_files.hpp"
#include "util/errno_text.hpp"
#include "util/private_files.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// rename that never replaces what stands at `to`: a document's file is never written over.
Status move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the flag: the same check, not atomic with the rename. The data
    // folder's lock keeps other processes out.
    if (!is_free_name(to)) {
      err = EEXIST;
    } else if (::rename(from.c_str(), to.c_str()) == 0) {
      return {};
    } else {
      err = errno;
    }
  }
  return fail("cannot move " + from.string() + " to " + to.string() + ": " + errno_text(err));
}

// The files waiting in a staging folder, temporary ones left out. A folder the system fails to
// list is answered: taken for empty, its files would go with it.
Result<std::vector<std::string>> waiting_files(const fs::path& dir) {
  ZELT_TRY(const std::vector<fs::path> files, entries_of_kind(dir, fs::file_type::regular));
  std::vector<std::string> names;
  for (const fs::path& file : files) {
    std::string name = file.filename().string();
    if (!is_temporary_name(name)) names.push_back(std::move(name));
  }
  return names;
}

// The content counts a file gives, or none when it does not read.
std::optional<std::pair<std::uint64_t, std::uint32_t>> content_counts(const fs::path& path) {
  auto content = load_doc_content(path);
  if (!content) return std::nullopt;
  return std::pair{count_doc_chars(content->chunks),
                   static_cast<std::uint32_t>(content->chunks.size())};
}

// A content file that waits while one of its name stands is a reprocess's new content, killed
// before or after the save of the entry that describes it: it replaces the standing one when the
// entry's counts are its and not the standing one's (the save was made), else it goes and the
// standing one stays with its entry. One that does not read, or cannot move, waits for a later
// start. Answers whether it moved.
bool settle_waiting_content(const fs::path& waiting, const fs::path& standing,
                            const DocMeta& entry) {
  const std::pair<std::uint64_t, std::uint32_t> described{entry.n_chars, entry.n_chunks};
  const auto counts = content_counts(waiting);
  if (!counts) return false;
  if (*counts == described && content_counts(standing) != described)
    return ::rename(waiting.c_str(), standing.c_str()) == 0;
  ::unlink(waiting.c_str());
  return false;
}

}  // namespace

Result<StagedDocFiles> StagedDocFiles::create(const fs::path& docs_dir, const std::string& id) {
  ZELT_TRY_STATUS(create_private_dirs(docs_dir));
  // A number of this process's own; one that a killed process left in use is passed over.
  static std::atomic<unsigned> next{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path dir = docs_dir / ("." + id + "." + std::to_string(next++) + ".part");
    if (::mkdir(dir.c_str(), 0700) == 0) return StagedDocFiles(docs_dir, std::move(dir));
    if (errno != EEXIST) return fail("cannot create " + dir.string() + ": " + errno_text(errno));
  }
  return fail("cannot create a staging folder in " + docs_dir.string());
}

StagedDocFiles::StagedDocFiles(StagedDocFiles&& other) noexcept
    : docs_dir_(std::move(other.docs_dir_)), dir_(std::exchange(other.dir_, fs::path())) {}

StagedDocFiles::~StagedDocFiles() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

Status StagedDocFiles::take(const std::string& name) {
  const fs::path from = docs_dir_ / name;
  if (is_free_name(from)) return {};
  return move_no_replace(from, path(name));
}

Status StagedDocFiles::place() {
  ZELT_TRY(const std::vector<std::string> waiting, waiting_files(dir_));
  std::vector<std::string> placed;
  for (const std::string& name : waiting) {
    if (Status moved = move_no_replace(path(name), docs_dir_ / name); !moved) {
      for (const std::string& back : placed) (void)move_no_replace(docs_dir_ / back, path(back));
      return moved;
    }
    placed.push_back(name);
  }
  return {};
}

bool is_temporary_name(std::string_view name) {
  return name.ends_with(".tmp") || name.ends_with(".part");
}

bool is_staging_name(std::string_view name) {
  return name.size() > 6 && name.starts_with('.') && name.ends_with(".part");
}

std::string doc_id_of_name(std::string_view name) {
  if (name.empty() || name.starts_with('.') || is_temporary_name(name)) return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(0, dot));
}

Result<std::size_t> restore_staged_files(const fs::path& docs_dir, const Index& index) {
  ZELT_TRY(std::vector<fs::path> staging, entries_of_kind(docs_dir, fs::file_type::directory));
  std::erase_if(staging, [](const fs::path& p) { return !is_staging_name(p.filename().string()); });
  if (staging.empty()) return 0;
  std::unordered_map<std::string, const DocMeta*> named;
  for (const DocMeta& d : index.docs) named.emplace(d.id, &d);
  std::size_t moved = 0;
  for (const fs::path& dir : staging) {
    ZELT_TRY(const std::vector<std::string> waiting, waiting_files(dir));
    for (const std::string& name : waiting) {
      const auto entry = named.find(doc_id_of_name(name));
      if (entry == named.end()) continue;
      if (name == entry->first + ".json" && !is_free_name(docs_dir / name)) {
        moved += settle_waiting_content(dir / name, docs_dir / name, *entry->second) ? 1 : 0;
      } else if (move_no_replace(dir / name, docs_dir / name)) {
        ++moved;
      }
    }
    std::error_code rm_ec;
    fs::remove(dir, rm_ec);  // only when it is empty now
  }
  return moved;
}

}  // namespace zelt
