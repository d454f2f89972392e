#pragma once
// The command line of zelt-dev-service.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "faults.hpp"

namespace devsvc {

struct Options {
  int port = 8787;  // 0: any free port
  std::filesystem::path data_dir;
  bool admin = false;            // the /admin/ routes
  bool auto_confirm = false;     // registration signs in at once
  std::int64_t daily_limit = 0;  // synthesised characters per day; 0: none
  std::int64_t max_file_size = 20 * 1024 * 1024;
  std::vector<Fault> faults;
  // Sign-ups, and wrong passwords, per client address within the window; 0: no limit.
  std::int64_t attempt_limit = 30;
  std::chrono::seconds attempt_window{600};
  bool log_requests = true;  // one line per request on stderr; tests in this process turn it off
};

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace devsvc
