/*
 * Test-runs bubblewrap in fresh namespaces to learn whether WebKit's sandbox can work here. start
 * either records a reason at once and marks itself done (a tool is missing or the spawn fails), or
 * leaves a child running. wait reaps that child once, polling for at most two seconds, and caches
 * the outcome. A move hands the child over and leaves the source done. The destructor and move
 * assignment wait first, so a started child is waited for before its probe lets go of it.
 */
#include "shell/sandbox_probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "util/process.hpp"

extern char** environ;

namespace zelt::shell {

SandboxProbe SandboxProbe::start(const std::string& bwrap, const std::string& dbus_proxy) {
  SandboxProbe probe;
  // The resolved bwrap path is what gets spawned; for dbus_proxy, only whether it is found
  // matters.
  const auto bwrap_path = find_program(bwrap);
  if (!bwrap_path) {
    probe.outcome_ = bwrap + " was not found (Debian's bubblewrap)";
    probe.done_ = true;
    return probe;
  }
  if (!find_program(dbus_proxy)) {
    probe.outcome_ = dbus_proxy + " was not found (Debian's xdg-dbus-proxy)";
    probe.done_ = true;
    return probe;
  }
  // The namespaces WebKit asks bwrap for, with a fresh /proc as it mounts one.
  std::vector<std::string> args = {*bwrap_path,
                                   "--unshare-all",
                                   "--die-with-parent",
                                   "--ro-bind",
                                   "/",
                                   "/",
                                   "--proc",
                                   "/proc",
                                   "--dev",
                                   "/dev",
                                   "true"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // bwrap's stdin, stdout and stderr all go to /dev/null, so its messages never reach the
  // terminal.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so the resolved path is used; the child inherits this
  // process's environment.
  const int rc = posix_spawn(&pid, bwrap_path->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    probe.outcome_ = *bwrap_path + " could not be started";
    probe.done_ = true;
    return probe;
  }
  probe.pid_ = pid;
  return probe;
}

SandboxProbe::SandboxProbe(SandboxProbe&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      outcome_(std::move(other.outcome_)),
      done_(std::exchange(other.done_, true)) {}

SandboxProbe& SandboxProbe::operator=(SandboxProbe&& other) noexcept {
  if (this != &other) {
    (void)wait();
    pid_ = std::exchange(other.pid_, -1);
    outcome_ = std::move(other.outcome_);
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

SandboxProbe::~SandboxProbe() {
  (void)wait();
}

std::optional<std::string> SandboxProbe::wait() {
  // A known outcome, or a moved-from probe with pid -1, answers without touching a process.
  // Setting done_ below makes every later call return the cached result.
  if (done_ || pid_ < 0) return outcome_;
  done_ = true;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    // WNOHANG returns 0 while bwrap still runs, so the loop polls every millisecond and can check
    // the deadline between polls.
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) break;
    if (got < 0) {
      outcome_ = "bwrap could not be waited for";
      return outcome_;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      outcome_ = "bwrap did not finish";
      return outcome_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Death by a signal and a nonzero exit both count as failure; a clean exit leaves outcome_
  // empty, meaning the sandbox can run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    outcome_ = "bwrap cannot create its namespaces here";
  return outcome_;
}

}  // namespace zelt::shell
