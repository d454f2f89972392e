#pragma once
// Holds the next open of a file by anyone else: under a write lease, another open waits until
// the lease is given up, so a command stops right where it reads the file. The SIGIO that
// announces the waiting open is ignored meanwhile. Some file systems (and leases-enable=0) take
// no leases: `leased` says whether this one did.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace zelt::test {

struct HeldOpen {
  explicit HeldOpen(const std::filesystem::path& path)
      : before(std::signal(SIGIO, SIG_IGN)), fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    error = leased ? 0 : errno;
  }
  ~HeldOpen() {
    release();
    std::signal(SIGIO, before);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  // Whether another open came to wait, within a bound.
  bool opener_waiting() const {
    for (int i = 0; i < 5000; ++i) {
      if (::fcntl(fd, F_GETLEASE) != F_WRLCK) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void release() {
    if (fd < 0) return;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    fd = -1;
  }

  void (*before)(int);
  int fd;
  bool leased = false;
  int error = 0;
};

}  // namespace zelt::test
