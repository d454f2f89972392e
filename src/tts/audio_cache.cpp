#include "tts/audio_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "util/errno_text.hpp"
#include "util/folder_listing.hpp"
#include "util/unique_fd.hpp"

namespace zelt {
namespace fs = std::filesystem;

namespace {

bool has(std::string_view head, std::size_t at, std::string_view magic) {
  return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

// Removes the entry `name` of the folder open at parent_fd (`path` names it in errors); a folder
// with its contents. Every step works on descriptors, so no link met on the way is ever
// followed. It goes on past a failure as far as it can, and answers the first; a name already
// gone is none.
Status remove_entry_at(int parent_fd, const std::string& name, const fs::path& path,
                       bool keep_plain_file) {
  auto failed = [&path](int err) {
    return fail("cannot remove " + path.string() + ": " + errno_text(err));
  };
  UniqueFd fd(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return {};
    if (errno != ENOTDIR && errno != ELOOP) return failed(errno);
    // A link (refused as ENOTDIR or ELOOP) is removed itself; so is a file inside the folder.
    struct stat st {};
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? Status{} : failed(errno);
    if ((S_ISLNK(st.st_mode) || !keep_plain_file) && ::unlinkat(parent_fd, name.c_str(), 0) != 0 &&
        errno != ENOENT)
      return failed(errno);
    return {};
  }
  Status removed;
  // A listing the system fails leaves the folder, and is answered.
  auto entries = list_open_folder(fd.get(), path);
  if (!entries) keep_first_failure(removed, fail(std::move(entries.error())));
  for (const FolderEntry& e : entries.value_or(std::vector<FolderEntry>{}))
    keep_first_failure(removed, remove_entry_at(fd.get(), e.name, path / e.name, false));
  fd.reset();
  // A folder that is not empty now holds what a fetch put there after it was listed: new audio,
  // not a failure.
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
      errno != ENOTEMPTY && errno != EEXIST)
    keep_first_failure(removed, failed(errno));
  return removed;
}

}  // namespace

Status remove_audio_dir(const fs::path& dir) {
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) {
    if (errno == ENOENT) return {};
    return fail("cannot remove " + dir.string() + ": " + errno_text(errno));
  }
  return remove_entry_at(parent_fd.get(), dir.filename().string(), dir, /*keep_plain_file=*/true);
}

CachedAudio probe_cached_audio(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return CachedAudio::Absent;
  if (S_ISREG(st.st_mode) && st.st_size > 0) return CachedAudio::Hit;
  if (S_ISDIR(st.st_mode)) return CachedAudio::Folder;
  return CachedAudio::Absent;
}

Status make_audio_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno == EEXIST) return {};
  if (errno != ENOENT) return fail(errno_text(errno));
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return fail(errno_text(ec.value()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(errno));
  return {};
}

bool looks_like_audio(std::string_view head) {
  if (head.empty()) return false;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (has(head, 0, "OggS") || has(head, 0, "ID3") || has(head, 0, "fLaC")) return true;
  if (head.size() >= 2 && b(0) == 0xFF && (b(1) & 0xE0) == 0xE0) return true;  // MPEG frame sync
  if (has(head, 0, "RIFF") && has(head, 8, "WAVE")) return true;
  if (has(head, 0, "\x1A\x45\xDF\xA3")) return true;  // EBML: Matroska, WebM
  return has(head, 4, "ftyp");                        // MP4, M4A
}

Result<ReplacingFile> create_audio_part(const fs::path& dir, std::string_view key) {
  return ReplacingFile::create_in(dir, key, 0600);
}

Status commit_audio_part(ReplacingFile& part, const fs::path& target) {
  if (part.commit(target)) return {};
  // The part is gone; the commit's own error is not what the caller needs.
  if (probe_cached_audio(target) == CachedAudio::Hit) return {};
  return fail("audio_write_failed");
}

}  // namespace zelt
