#pragma once
// The stand-in account service (zelt-dev-service) run as a child process for a test: on a free
// loopback port, with its admin routes, over a temporary data folder that goes away with it.
// The destructor ends it by its pid (SIGTERM, then waits).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace zelt::test {

struct DevServiceLetter {
  std::string to;
  std::string subject;
  std::string body;
  std::string link;  // the address the letter asks the reader to open
};

class DevService {
 public:
  // `extra_args` go after the fixed ones, e.g. {"--auto-confirm"} or {"--daily-limit", "100"}.
  explicit DevService(std::vector<std::string> extra_args = {});
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  // "http://127.0.0.1:<port>": what a test puts in the serverUrl setting. Empty when the
  // service did not start (the test has then already failed).
  const std::string& base_url() const { return base_url_; }
  // The service's own data folder (accounts, documents, audio, outbox).
  std::filesystem::path data_dir() const { return dir_.path() / "data"; }
  // What the service wrote to standard error: one line per request.
  std::string log() const;

  // Admin calls; each answers whether the service accepted it.
  bool confirm(const std::string& email);  // confirms the address without its letter
  bool revoke(const std::string& email);   // ends every session of the account
  // "ROUTE:status=N|delay=MS|cut|error=CODE[:times=N]", e.g. "tts:status=500:times=1" or
  // "auth/login:status=429:error=rate_limited". ROUTE may be "docs/*/file" or "*".
  bool set_fault(const std::string& spec);
  bool clear_faults();
  // Every letter sent so far, oldest first.
  std::vector<DevServiceLetter> outbox();

 private:
  bool admin_post(const std::string& path, const std::string& body);

  TempDir dir_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::thread drain_;
  std::string base_url_;
};

}  // namespace zelt::test
