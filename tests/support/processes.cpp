#include "support/processes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "util/errno_text.hpp"
#include "util/unique_fd.hpp"

namespace zelt::test {
namespace {

// The command line of the process `pid`; empty when the process is gone. A process may end
// while it is looked at: the open then fails with ENOENT, or a read with ESRCH.
std::string command_line(const std::string& pid) {
  const std::string path = "/proc/" + pid + "/cmdline";
  std::string text;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int err = fd ? 0 : errno;
  char buffer[4096];
  while (err == 0) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return text;
    if (got > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      err = errno;
  }
  if (err != ENOENT && err != ESRCH) ADD_FAILURE() << path << ": " << errno_text(err);
  return {};
}

}  // namespace

std::vector<pid_t> processes_with(const std::string& marker) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    if (command_line(name).find(marker) != std::string::npos) found.push_back(std::stoi(name));
  }
  if (ec) ADD_FAILURE() << "/proc: " << ec.message();
  return found;
}

void kill_processes_with(const std::string& marker) {
  for (pid_t pid : processes_with(marker)) ::kill(pid, SIGKILL);
}

}  // namespace zelt::test
