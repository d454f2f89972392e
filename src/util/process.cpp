#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/unique_fd.hpp"

extern char** environ;

namespace zelt {
namespace {

using Fd = UniqueFd;

Result<std::array<Fd, 2>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return std::array<Fd, 2>{Fd(fds[0]), Fd(fds[1])};
}

// The child's environment: ours, plus HOME when it is missing (antiword needs it to find its
// mapping files).
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  bool has_home = false;
  for (char** e = environ; e && *e; ++e) {
    env.emplace_back(*e);
    if (std::strncmp(*e, "HOME=", 5) == 0) has_home = true;
  }
  if (!has_home) {
    const passwd* pw = ::getpwuid(::getuid());
    env.push_back(std::string("HOME=") + (pw && pw->pw_dir ? pw->pw_dir : "/"));
  }
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  // A folder is "executable" too; only a file runs.
  const auto runs = [](const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return runs(name) ? std::optional(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (runs(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessLimits& limits) {
  ZELT_TRY(auto out_pipe, make_pipe());
  ZELT_TRY(auto err_pipe, make_pipe());
  Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (devnull.get() < 0) return fail(std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devnull.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1].get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1].get(), STDERR_FILENO);
  // The child sees standard input, output and error only: no socket or file of ours, whether or
  // not whoever opened it asked for close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = child_environment();
  auto argv = c_strings(argv_s);
  auto envp = c_strings(env_s);

  // Its own session, so its own process group: a kill at the limit reaches what it started too,
  // and it has no terminal to read or type into.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("cannot start " + program + ": " + std::strerror(rc));
  out_pipe[1].reset();
  err_pipe[1].reset();

  ProcessOutput result;
  std::string failure;
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  std::array<pollfd, 2> fds{pollfd{out_pipe[0].get(), POLLIN, 0},
                            pollfd{err_pipe[0].get(), POLLIN, 0}};
  char buf[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure = program + " timed out";
      break;
    }
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = std::strerror(errno);
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;
        continue;
      }
      if (i == 0) result.out.append(buf, static_cast<std::size_t>(got));
    }
    if (result.out.size() > limits.max_stdout) {
      failure = program + " printed too much";
      break;
    }
  }

  // A child that closed its outputs may still run: the time limit holds for the wait too.
  int status = 0;
  bool killed = false;
  while (true) {
    if (!failure.empty() && !killed) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    const pid_t r = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;  // no child left to wait for (reaped elsewhere)
    if (std::chrono::steady_clock::now() >= deadline) {
      failure = program + " timed out";
      continue;
    }
    ::usleep(5000);
  }
  if (!failure.empty()) return fail(failure);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace zelt
