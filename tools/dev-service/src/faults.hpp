#pragma once
// Faults injected on a route: a status, a delay, a reply cut off halfway, for a number of calls.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsvc {

struct Fault {
  std::string route;  // "tts", "docs/*/file", "*" for every route
  std::optional<int> status;
  std::string error;  // with a status: the "error" code of a JSON body; empty: a text body
  std::chrono::milliseconds delay{0};
  bool cut = false;
  std::optional<int> times;  // none: every call
};

// ROUTE:status=N|delay=MS|cut|error=CODE[:...][:times=N]
std::expected<Fault, std::string> parse_fault(std::string_view spec);

// The route with ids and audio keys written as "*": "docs/12/file" -> "docs/*/file".
std::string route_pattern(std::string_view route);

// Not thread-safe: the service keeps it under its state lock.
class FaultTable {
 public:
  void add(Fault fault) { faults_.push_back(std::move(fault)); }
  void clear() { faults_.clear(); }
  // The fault for a call of this route, counted as used.
  std::optional<Fault> take(std::string_view route);

 private:
  std::vector<Fault> faults_;
};

}  // namespace devsvc
