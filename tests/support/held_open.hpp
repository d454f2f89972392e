#pragma once
// Holds the next open of a file by anyone else: under a write lease, another open waits until
// the lease is given up, so a command stops right where it reads the file. The SIGIO that
// announces the waiting open is ignored meanwhile. Some file systems (and leases-enable=0) take
// no leases: `leased` says whether this one did.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/hang_limit.hpp"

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

  // Whether another open came to wait, before kHangLimit.
  bool opener_waiting() const {
    return until_hang_limit([this] { return ::fcntl(fd, F_GETLEASE) != F_WRLCK; });
  }
  // Whether `count` opens (or renames over the file) wait at once, before kHangLimit, as the
  // kernel's lock table lists them: the lease's line, then a "->" line per waiter.
  bool openers_waiting(int count) const {
    return until_hang_limit([this, count] { return waiters() >= count; });
  }

 private:
  template <class Done>
  static bool until_hang_limit(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  int waiters() const {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream table("/proc/locks");
    std::string line, lease_number;
    int count = 0;
    while (std::getline(table, line)) {
      const std::string number = line.substr(0, line.find(' '));
      if (line.find("LEASE") != std::string::npos && line.find(inode) != std::string::npos &&
          line.find("->") == std::string::npos) {
        lease_number = number;
      } else if (!lease_number.empty() && number == lease_number &&
                 line.find("->") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

 public:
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
