/*
 * Keeps the three most recently used parsed documents in one process-wide list under a mutex. Each
 * entry pairs a content path with the file's stamp; a lookup compares the stamp taken now and
 * reuses the parse only when it matches, otherwise it drops the entry and parses again outside the
 * lock. The list belongs to one documents folder; a lookup under another folder empties it.
 */
#include "tts/recent_content.hpp"

#include <sys/stat.h>

#include <list>
#include <mutex>

#include "state/app_state.hpp"

namespace zelt {
namespace fs = std::filesystem;

namespace {

// A long book's parsed content is ~10 MB; the player and a prefetch use one or two at a time.
constexpr std::size_t kKeptDocuments = 3;

// Equal only when device, inode, size and modification time to the nanosecond all match, so a file
// replaced by rename reads as changed.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};

  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat st {};
  // A missing path or anything but a regular file gives no stamp.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

struct Entry {
  fs::path path;
  FileStamp stamp;
  std::shared_ptr<const DocContent> content;
};

struct RecentContent {
  std::mutex mutex;
  fs::path folder;           // the documents folder the entries belong to
  std::list<Entry> entries;  // most recently used first
};

RecentContent& recent() {
  static RecentContent* cache = new RecentContent;  // outlives every command thread
  return *cache;
}

}  // namespace

Result<std::shared_ptr<const DocContent>> recent_doc_content(AppState& state,
                                                             const std::string& library,
                                                             std::string_view doc_id) {
  const fs::path path = doc_content_path(state, library, doc_id);
  auto& cache = recent();
  const auto stamp = stamp_of(path);
  {
    std::lock_guard lock(cache.mutex);
    // A different parent folder means another library: every entry is dropped.
    if (cache.folder != path.parent_path()) {
      cache.entries.clear();
      cache.folder = path.parent_path();
    }
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
      if (it->path != path) continue;
      if (stamp && it->stamp == *stamp) {
        cache.entries.splice(cache.entries.begin(), cache.entries, it);
        return it->content;
      }
      cache.entries.erase(it);
      break;
    }
  }
  // A missing content file answers null, not an error.
  if (!stamp) return nullptr;

  // Parsed outside the lock: other documents' requests go on meanwhile.
  ZELT_TRY(auto loaded, read_doc_content_file(path));
  if (!loaded) return nullptr;
  auto content = std::make_shared<const DocContent>(std::move(*loaded));
  std::lock_guard lock(cache.mutex);
  if (cache.folder != path.parent_path()) return content;  // the account changed meanwhile
  // Another thread may have stored this path during the parse; removing it first keeps one entry
  // per path.
  std::erase_if(cache.entries, [&](const Entry& e) { return e.path == path; });
  // The stamp predates the read, so a file rewritten during the parse no longer matches it and is
  // read again next time.
  cache.entries.push_front(Entry{path, *stamp, content});
  // The fourth entry, the least recently used, is evicted.
  if (cache.entries.size() > kKeptDocuments) cache.entries.pop_back();
  return content;
}

void forget_doc_content(AppState& state, std::string_view doc_id) {
  const fs::path path = doc_content_path(state, doc_id);
  auto& cache = recent();
  std::lock_guard lock(cache.mutex);
  // The next request for this id reads and parses the file again.
  std::erase_if(cache.entries, [&](const Entry& e) { return e.path == path; });
}

}  // namespace zelt
