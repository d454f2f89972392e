/*
 * Forks a child that runs a function with a pipe each way. The parent reads fixed-size reports on
 * one pipe and closes the other to tell the child to end. finish() then reads the last report and
 * reaps the child.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace zelt::test {

ChildProcess::ChildProcess(const std::function<int(int control, int report)>& run) {
  int up[2], down[2];
  // When a pipe cannot be made, no child is started and every descriptor stays at -1, so
  // read_report() fails and finish() only returns false.
  if (::pipe2(up, O_CLOEXEC) != 0) return;
  if (::pipe2(down, O_CLOEXEC) != 0) {
    ::close(up[0]);
    ::close(up[1]);
    return;
  }
  std::fflush(nullptr);  // what the test printed so far is not printed again by the child
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(up[0]);
    ::close(down[1]);
    ::_exit(run(down[0], up[1]));
  }
  ::close(up[1]);
  ::close(down[0]);
  // With the child's ends closed here, the child's exit ends the report pipe and the parent's
  // close alone ends the control pipe.
  from_child_ = up[0];
  to_child_ = down[1];
}

ChildProcess::~ChildProcess() {
  finish(nullptr, 0);
}

bool ChildProcess::read_report(void* out, std::size_t size) {
  std::size_t got = 0;
  while (from_child_ >= 0 && got < size) {
    const ssize_t n = ::read(from_child_, static_cast<char*>(out) + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == size;
}

bool ChildProcess::finish(void* out, std::size_t size) {
  if (to_child_ >= 0) ::close(std::exchange(to_child_, -1));
  const bool whole = read_report(out, size);
  if (from_child_ >= 0) ::close(std::exchange(from_child_, -1));
  if (pid_ > 0) ::waitpid(std::exchange(pid_, -1), nullptr, 0);
  return whole && size > 0;
}

bool become(uid_t uid) {
  // Groups go first and the uid last, because once the uid is dropped the other calls are no
  // longer allowed.
  return uid == ::geteuid() || (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
                                ::setresuid(uid, uid, uid) == 0);
}

}  // namespace zelt::test
