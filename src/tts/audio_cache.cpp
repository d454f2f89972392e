#include "tts/audio_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

namespace zelt {
namespace fs = std::filesystem;

namespace {

std::string errno_message(int err) {
  return std::error_code(err, std::system_category()).message();
}

// Unique within the process by the counter, between processes by the pid and a random start.
std::string unique_part_tag() {
  static const std::uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }();
  static std::atomic<std::uint64_t> counter{0};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%x-%llx-%llx", static_cast<unsigned>(getpid()),
                static_cast<unsigned long long>(seed & 0xffffffffffULL),
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return buf;
}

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
  if (errno != ENOENT) return fail(errno_message(errno));
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return fail(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_message(errno));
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

Result<AudioPartFile> AudioPartFile::create(const fs::path& dir, std::string_view key) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = dir / (std::string(key) + "." + unique_part_tag() + ".part");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return AudioPartFile(fd, std::move(path));
    if (errno != EEXIST || attempt == 8) return fail(errno_message(errno));
  }
}

AudioPartFile::AudioPartFile(AudioPartFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), committed_(other.committed_) {
  other.fd_ = -1;
  other.committed_ = true;  // the moved-from object owns no file
}

AudioPartFile& AudioPartFile::operator=(AudioPartFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    committed_ = other.committed_;
    other.fd_ = -1;
    other.committed_ = true;
  }
  return *this;
}

AudioPartFile::~AudioPartFile() {
  discard();
}

void AudioPartFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_) ::unlink(path_.c_str());
  committed_ = true;
}

Status AudioPartFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_message(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status AudioPartFile::commit(const fs::path& target) {
  // The data reaches the disk before the name does, so a crash never leaves a cached name over
  // missing bytes.
  if (::fsync(fd_) != 0) return fail(errno_message(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno_message(errno));
  if (::rename(path_.c_str(), target.c_str()) == 0) {
    committed_ = true;
    return {};
  }
  // The file is removed by the destructor; the rename's own error is not what the caller needs.
  if (probe_cached_audio(target) == CachedAudio::Hit) return {};
  return fail("audio_write_failed");
}

}  // namespace zelt
