#include "util/replacing_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "util/errno_text.hpp"

namespace zelt {

namespace {

// Unique within the process (a counter) and between processes (the pid and a random seed).
std::string unique_tag() {
  static const unsigned long long seed = [] {
    std::random_device rd;
    return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
  }();
  static std::atomic<unsigned long long> counter{0};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%x-%llx-%llx", static_cast<unsigned>(::getpid()),
                seed & 0xffffffffffULL, counter.fetch_add(1));
  return buf;
}

}  // namespace

// Created exclusively and never through a link; a name another writer just took is retried
// with the next tag.
Result<ReplacingFile> ReplacingFile::open_unique(const std::filesystem::path& dir,
                                                 std::string_view prefix,
                                                 std::filesystem::path target, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path temp = dir / (std::string(prefix) + "." + unique_tag() + ".part");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return ReplacingFile(fd, std::move(target), std::move(temp));
    if (errno != EEXIST || attempt == 8) return fail(errno_text(errno));
  }
}

Result<ReplacingFile> ReplacingFile::create(const std::filesystem::path& target, mode_t mode) {
  const std::string name = target.filename().string();
  if (name.empty()) return fail(errno_text(EISDIR));
  return open_unique(target.parent_path(), "." + name, target, mode);
}

Result<ReplacingFile> ReplacingFile::create_in(const std::filesystem::path& dir,
                                               std::string_view stem, mode_t mode) {
  return open_unique(dir, stem, {}, mode);
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(other.fd_), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {
  other.fd_ = -1;
  other.temp_.clear();
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = other.fd_;
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    other.fd_ = -1;
    other.temp_.clear();
  }
  return *this;
}

ReplacingFile::~ReplacingFile() {
  discard();
}

void ReplacingFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status ReplacingFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(errno_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status ReplacingFile::commit() {
  return commit(target_);
}

Status ReplacingFile::commit(const std::filesystem::path& target) {
  if (fd_ < 0) return fail(errno_text(EBADF));
  // The bytes reach the disk before the name does: after a crash the target holds its old
  // content or the whole new one.
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    const int err = errno;
    discard();
    return fail(errno_text(err));
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    discard();
    return fail(errno_text(err));
  }
  if (::rename(temp_.c_str(), target.c_str()) != 0) {
    const int err = errno;
    discard();
    return fail(errno_text(err));
  }
  temp_.clear();
  return {};
}

}  // namespace zelt
