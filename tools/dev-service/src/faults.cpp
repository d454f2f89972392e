#include "faults.hpp"

#include <charconv>

#include "audio_key.hpp"

namespace devsvc {
namespace {

std::optional<long long> read_number(std::string_view text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so an empty value or trailing characters fail.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_id(std::string_view segment) {
  if (segment.empty()) return false;
  for (char c : segment) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::expected<Fault, std::string> parse_fault(std::string_view spec) {
  Fault fault;
  std::size_t colon = spec.find(':');
  fault.route = std::string(spec.substr(0, colon));
  if (fault.route.empty()) return std::unexpected("fault without a route: " + std::string(spec));
  bool any_effect = false;
  while (colon != std::string_view::npos) {
    const std::size_t next = spec.find(':', colon + 1);
    // When no colon follows, next is npos and substr clamps, so the piece runs to the end of the
    // spec.
    const std::string_view piece = spec.substr(colon + 1, next - colon - 1);
    colon = next;
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : piece.substr(eq + 1);
    const auto number = read_number(value);
    // cut takes no value, so "cut=1" falls to the error branch.
    if (name == "cut" && eq == std::string_view::npos) {
      fault.cut = true;
      any_effect = true;
    } else if (name == "status" && number && *number >= 100 && *number <= 599) {
      fault.status = static_cast<int>(*number);
      any_effect = true;
    } else if (name == "delay" && number && *number >= 0 && *number <= 60000) {
      fault.delay = std::chrono::milliseconds(*number);
      any_effect = true;
    } else if (name == "error" && !value.empty()) {
      fault.error = std::string(value);
    } else if (name == "times" && number && *number >= 1 && *number <= 1000000) {
      fault.times = static_cast<int>(*number);
    } else {
      return std::unexpected("bad fault piece \"" + std::string(piece) + "\" in " +
                             std::string(spec));
    }
  }
  // error and times set no effect of their own, so a spec needs at least one of status, delay or
  // cut.
  if (!any_effect)
    return std::unexpected("fault without status, delay or cut: " + std::string(spec));
  if (!fault.error.empty() && !fault.status) {
    return std::unexpected("fault error without a status: " + std::string(spec));
  }
  return fault;
}

std::string route_pattern(std::string_view route) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start <= route.size()) {
    const std::size_t slash = route.find('/', start);
    const std::string_view segment = route.substr(start, slash - start);
    if (!first) out += '/';
    out += (!first && (is_id(segment) || is_audio_key(segment))) ? std::string_view("*") : segment;
    first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<Fault> FaultTable::take(std::string_view route) {
  const std::string pattern = route_pattern(route);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->route != "*" && it->route != route && it->route != pattern) continue;
    Fault found = *it;
    // A fault without times stays for every call. A fault with times is erased when its count
    // reaches zero, after it has been copied for the answer.
    if (it->times && --*it->times == 0) faults_.erase(it);
    return found;
  }
  return std::nullopt;
}

}  // namespace devsvc
