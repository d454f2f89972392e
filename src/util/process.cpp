#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/unique_fd.hpp"

namespace zelt {
namespace {

using Fd = UniqueFd;

Result<std::array<Fd, 2>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return std::array<Fd, 2>{Fd(fds[0]), Fd(fds[1])};
}

// The child's whole environment. Nothing of ours (the display, the session bus, a secret some
// variable holds) reaches a program that reads files of unknown origin and whose output becomes
// a document. The system's folders are enough: the program itself is found on our PATH and run
// by its path. Output is asked for as UTF-8. antiword needs a HOME to look for its mapping files
// (it falls back to /usr/share/antiword).
std::vector<std::string> child_environment() {
  const char* home = std::getenv("HOME");
  std::string dir = home && *home ? home : "";
  if (dir.empty()) {
    const passwd* pw = ::getpwuid(::getuid());
    dir = pw && pw->pw_dir ? pw->pw_dir : "/";
  }
  return {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + dir};
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts `path` with `fds` as its standard input, output and error, in a session of its own (so
// its own process group: a kill at the limit reaches what it started too, and it has no terminal
// to read or type into), under the address-space limit, and with nothing else of ours open: no
// socket or file, whether or not whoever opened it asked for close-on-exec. posix_spawn cannot
// set a resource limit, so this forks; the child makes system calls only until the exec.
Result<pid_t> start_child(const std::string& path, char* const* argv, char* const* envp,
                          const std::array<int, 3>& fds, std::uint64_t max_address_space) {
  // A failed exec reports its errno here; a successful one closes the pipe.
  ZELT_TRY(auto report, make_pipe());
  const pid_t pid = ::fork();
  if (pid < 0) return fail("cannot start " + path + ": " + std::strerror(errno));
  if (pid == 0) {
    int to = report[1].get();
    const auto failed = [&] {
      const int e = errno;
      (void)!::write(to, &e, sizeof e);
      ::_exit(127);
    };
    if (::setsid() < 0) failed();
    for (int i = 0; i < 3; ++i) {
      // dup2 onto itself would keep close-on-exec.
      const int placed = fds[i] == i ? ::fcntl(i, F_SETFD, 0) : ::dup2(fds[i], i);
      if (placed < 0) failed();
    }
    if (to != 3) {
      if (::dup3(to, 3, O_CLOEXEC) < 0) failed();
      to = 3;
    }
    ::closefrom(4);
    const rlimit limit{max_address_space, max_address_space};
    if (max_address_space > 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) failed();
    ::execve(path.c_str(), argv, envp);
    failed();
  }
  report[1].reset();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0].get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return fail("cannot start " + path + ": " + std::strerror(error));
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

  const auto path = find_program(program);
  if (!path) return fail("cannot start " + program + ": not found");
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s = child_environment();
  auto argv = c_strings(argv_s);
  auto envp = c_strings(env_s);
  ZELT_TRY(const pid_t pid, start_child(*path, argv.data(), envp.data(),
                                        {devnull.get(), out_pipe[1].get(), err_pipe[1].get()},
                                        limits.max_address_space));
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
