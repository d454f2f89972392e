#pragma once
// The plumbing of a test's child process that stands in for another account's program: a fork
// with a pipe each way. The child reports what it has to say (a port when it listens, what it
// heard at the end) on one; the parent closes the other when the child is to end.

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace zelt::test {

class ChildProcess {
 public:
  // Forks; the child runs `run` with the end of the pipe that closes when the parent is done
  // (`control`) and the end it reports on (`report`), and exits with what it answers. Nothing
  // but system calls belongs in `run`: the test process has threads.
  explicit ChildProcess(const std::function<int(int control, int report)>& run);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reads exactly `size` bytes the child reports; false when it cannot.
  bool read_report(void* out, std::size_t size);
  // Tells the child to end, reads its last report of `size` bytes and waits for it; false when
  // that report did not come whole.
  bool finish(void* out, std::size_t size);

 private:
  pid_t pid_ = -1;
  int from_child_ = -1;
  int to_child_ = -1;
};

// In a child: takes on `uid` (as its group too, with no other groups) unless it is the current
// one; false when it cannot.
bool become(uid_t uid);

}  // namespace zelt::test
