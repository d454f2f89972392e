/*
 * Starts the dev service binary with posix_spawn on port 0 with its admin routes, its standard
 * output on a pipe and its standard error in a log file. The first output line must be its base
 * URL. After that, a thread drains the pipe until the service exits. The admin helpers post JSON
 * to that URL. The destructor sends SIGTERM, escalates to SIGKILL after ten seconds, and only then
 * joins the drain thread.
 */
#include "support/dev_service.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/hang_limit.hpp"

#ifndef ZELT_DEV_SERVICE_BIN
// With no path built in, the constructor records a test failure and starts nothing.
#define ZELT_DEV_SERVICE_BIN ""
#endif

extern char** environ;

namespace zelt::test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads up to the first line feed, for at most `limit`. Empty on time-out or end of output.
std::string read_first_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Each poll waits at most the time left, and at least 1 ms. A time-out or interruption just
    // loops back to the deadline check, while end of output or a read error ends the loop.
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return {};
}

}  // namespace

DevService::DevService(std::vector<std::string> extra_args) {
  const std::string binary = ZELT_DEV_SERVICE_BIN;
  if (binary.empty()) {
    ADD_FAILURE() << "zelt-dev-service is not part of this build";
    return;
  }
  std::filesystem::create_directories(data_dir());
  std::vector<std::string> args = {binary,    "--port",     "0",
                                   "--admin", "--data-dir", data_dir().string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // argv points into args, so args must outlive posix_spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the service, except the copy dup2'd to its standard
  // output.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  const std::string log_path = (dir_.path() / "service.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  stdout_fd_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << binary;
    return;
  }
  // The service is expected to print its URL as the first line on standard output; this waits up
  // to kHangLimit for it.
  base_url_ = read_first_line(stdout_fd_, kHangLimit);
  // rfind at position 0 is a prefix test.
  if (base_url_.rfind("http://127.0.0.1:", 0) != 0) {
    ADD_FAILURE() << "zelt-dev-service printed no base URL; its log:\n" << log();
    base_url_.clear();
  }
  // Letters also go to standard output: keep the pipe drained so the service never blocks.
  drain_ = std::thread([fd = stdout_fd_] {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
}

DevService::~DevService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // The drain thread only sees end of output once the service is gone, so the service is reaped
    // here before the join below.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (drain_.joinable()) drain_.join();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::string DevService::log() const {
  return TempDir::read_file(dir_.path() / "service.log");
}

bool DevService::admin_post(const std::string& path, const std::string& body) {
  if (base_url_.empty()) return false;
  httplib::Client client(base_url_);
  auto res = client.Post(path, body, "application/json");
  return res && res->status == 200;
}

bool DevService::confirm(const std::string& email) {
  return admin_post("/admin/confirm", nlohmann::json{{"email", email}}.dump());
}

bool DevService::revoke(const std::string& email) {
  return admin_post("/admin/revoke", nlohmann::json{{"email", email}}.dump());
}

bool DevService::set_fault(const std::string& spec) {
  return admin_post("/admin/fault", nlohmann::json{{"spec", spec}}.dump());
}

bool DevService::clear_faults() {
  return admin_post("/admin/fault", R"({"clear":true})");
}

std::vector<DevServiceLetter> DevService::outbox() {
  std::vector<DevServiceLetter> letters;
  if (base_url_.empty()) return letters;
  httplib::Client client(base_url_);
  auto res = client.Get("/admin/outbox");
  if (!res || res->status != 200) return letters;
  // Parsing without exceptions turns a malformed body into a discarded value, which fails the
  // object check and yields no letters.
  const auto reply = nlohmann::json::parse(res->body, nullptr, false);
  if (!reply.is_object() || !reply.contains("letters")) return letters;
  for (const auto& l : reply["letters"]) {
    letters.push_back(
        {l.value("to", ""), l.value("subject", ""), l.value("body", ""), l.value("link", "")});
  }
  return letters;
}

}  // namespace zelt::test
