#include "tts/audio_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "util/errno_text.hpp"

namespace zelt {
namespace fs = std::filesystem;

namespace {

bool has(std::string_view head, std::size_t at, std::string_view magic) {
  return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

// Removes the entry `name` of the folder open at parent_fd; a folder with its contents. Every
// step works on descriptors, so no link met on the way is ever followed.
void remove_entry_at(int parent_fd, const char* name, bool keep_plain_file) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link (refused as ENOTDIR or ELOOP) is removed itself; so is a file inside the folder.
    struct stat st {};
    if ((errno == ENOTDIR || errno == ELOOP) &&
        ::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISLNK(st.st_mode) || !keep_plain_file))
      ::unlinkat(parent_fd, name, 0);
    return;
  }
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(folder)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  for (const auto& n : names) remove_entry_at(::dirfd(folder), n.c_str(), false);
  ::closedir(folder);
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

}  // namespace

void remove_audio_dir(const fs::path& dir) {
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  remove_entry_at(parent_fd, dir.filename().c_str(), /*keep_plain_file=*/true);
  ::close(parent_fd);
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
