// Start-up as a user meets it: launches the program N times, each on a fresh data directory, and
// prints the medians of launch -> window mapped, -> first paint of the page, -> the sign-in or
// library screen shown. Needs a display (scripts/bench --startup runs it under Xvfb). The times
// come from the program's start-up trace (ZELT_STARTUP_TRACE).
//
//   zelt_startup_measure --program PATH [--program PATH2] [--runs N] [--service PATH]
//                        [--server-url URL]
// Several programs are launched in turn, run by run, so a busy machine weighs on all alike.
// --service starts the stand-in account service and points the program at it; --server-url
// points it elsewhere (an address that never answers, say).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kAppId = "org.zeltmarovin.ZeltMarovin";
constexpr int kRunLimitMs = 60000;

struct Options {
  std::vector<std::string> programs;
  int runs = 15;
  std::string service;
  std::string server_url;
};

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of its standard output or error
};

long long now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Starts argv with extra environment; its stream (1 = stdout, 2 = stderr) comes back in a pipe.
std::optional<Child> spawn(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extra_env, int stream) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], stream);
  posix_spawn_file_actions_addopen(&actions, stream == 1 ? 2 : 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  Child child;
  const int rc = posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  child.out = fds[0];
  return child;
}

void stop(Child& child) {
  if (child.pid > 0) {
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
  }
  if (child.out >= 0) close(child.out);
  child = {};
}

// Reads lines until keep_going says stop or the time runs out.
template <typename Fn>
void read_lines(int fd, int limit_ms, Fn keep_going) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
      const std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      if (!keep_going(line)) return;
    }
  }
}

// One launch: each mark's time after the launch, in milliseconds.
std::map<std::string, double> launch_once(const Options& options, const std::string& program) {
  const fs::path home = fs::temp_directory_path() / ("zelt-startup-" + std::to_string(now_us()));
  const fs::path data = home / "data" / kAppId;
  fs::create_directories(data);
  if (!options.server_url.empty())
    std::ofstream(data / "settings.json") << "{\"serverUrl\": \"" << options.server_url << "\"}\n";
  const std::vector<std::string> env = {
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "ZELT_STARTUP_TRACE=1",
  };
  std::map<std::string, double> marks;
  const long long start = now_us();
  auto child = spawn({program}, env, 2);
  if (!child) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::exit(1);
  }
  read_lines(child->out, kRunLimitMs, [&](const std::string& line) {
    std::istringstream in(line);
    std::string tag, name;
    long long at = 0;
    if (!(in >> tag >> name >> at) || tag != "zelt-startup") return true;
    if (!marks.contains(name)) marks[name] = static_cast<double>(at - start) / 1000.0;
    return name.rfind("screen-", 0) != 0;
  });
  stop(*child);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return marks;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--program")
      o.programs.push_back(value);
    else if (key == "--runs")
      o.runs = std::max(1, std::atoi(value.c_str()));
    else if (key == "--service")
      o.service = value;
    else if (key == "--server-url")
      o.server_url = value;
    else
      return std::nullopt;
  }
  if (argc % 2 == 0 || o.programs.empty()) return std::nullopt;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: zelt_startup_measure --program PATH [--program PATH]... [--runs N] "
                 "[--service PATH] [--server-url URL]\n");
    return 2;
  }
  Child service;
  const fs::path service_dir =
      fs::temp_directory_path() / ("zelt-startup-svc-" + std::to_string(now_us()));
  if (!options->service.empty()) {
    fs::create_directories(service_dir);
    auto child = spawn(
        {options->service, "--port", "0", "--auto-confirm", "--data-dir", service_dir.string()}, {},
        1);
    if (!child) {
      std::fprintf(stderr, "cannot start %s\n", options->service.c_str());
      return 1;
    }
    service = *child;
    read_lines(service.out, 20000, [&](const std::string& line) {
      options->server_url = line;
      return false;
    });
    if (options->server_url.empty()) {
      std::fprintf(stderr, "the stand-in service printed no address\n");
      stop(service);
      return 1;
    }
  }

  const std::vector<std::pair<std::string, std::string>> columns = {
      {"main", "main()"},
      {"mapped", "window mapped"},
      {"load-started", "page load started"},
      {"first-contentful-paint", "first paint"},
      {"screen", "sign-in/library shown"},
  };
  std::vector<std::map<std::string, std::vector<double>>> times(options->programs.size());
  std::vector<int> missing(options->programs.size(), 0);
  const std::string load_before = load_average();
  for (int run = 0; run < options->runs; ++run) {
    for (std::size_t p = 0; p < options->programs.size(); ++p) {
      auto marks = launch_once(*options, options->programs[p]);
      for (const auto& [name, ms] : marks) {
        const std::string key = name.rfind("screen-", 0) == 0 ? "screen" : name;
        times[p][key].push_back(ms);
      }
      if (!marks.contains("screen-auth") && !marks.contains("screen-library")) ++missing[p];
    }
  }
  if (service.pid > 0) stop(service);
  std::error_code ignored;
  fs::remove_all(service_dir, ignored);

  std::printf(
      "start-up, %d launches each, fresh data directory, service %s; load average %s -> %s\n",
      options->runs, options->server_url.empty() ? "(none)" : options->server_url.c_str(),
      load_before.c_str(), load_average().c_str());
  std::printf("medians in ms after launch\n\n| program |");
  for (const auto& c : columns) std::printf(" %s |", c.second.c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < columns.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (std::size_t p = 0; p < options->programs.size(); ++p) {
    std::printf("| %s |", options->programs[p].c_str());
    for (const auto& c : columns) {
      const auto& v = times[p][c.first];
      if (v.empty())
        std::printf(" - |");
      else
        std::printf(" %.0f |", median(v));
    }
    std::printf("\n");
  }
  // Every mark, for a closer look at where the time goes.
  if (std::getenv("ZELT_STARTUP_ALL_MARKS"))
    for (std::size_t p = 0; p < options->programs.size(); ++p) {
      std::vector<std::pair<double, std::string>> all;
      for (const auto& [name, v] : times[p]) all.emplace_back(median(v), name);
      std::sort(all.begin(), all.end());
      std::printf("%s:", options->programs[p].c_str());
      for (const auto& [ms, name] : all) std::printf(" %s %.0f", name.c_str(), ms);
      std::printf("\n");
    }
  for (std::size_t p = 0; p < options->programs.size(); ++p)
    if (missing[p] > 0)
      std::printf("%s: %d of %d launches showed no screen within %d s\n",
                  options->programs[p].c_str(), missing[p], options->runs, kRunLimitMs / 1000);
  return 0;
}
