#include "state/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace zelt {

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the file releases the lock
}

Result<DataDirLock> lock_data_dir(const std::filesystem::path& dir,
                                  std::chrono::milliseconds wait) {
  const std::filesystem::path path = dir / ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return fail("cannot open " + path.string() + ": " +
                std::error_code(errno, std::generic_category()).message());
  DataDirLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      return fail("cannot lock " + path.string() + ": " +
                  std::error_code(errno, std::generic_category()).message());
    if (std::chrono::steady_clock::now() >= deadline)
      return fail("the data directory " + dir.string() + " is in use by another process");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lock;
}

}  // namespace zelt
