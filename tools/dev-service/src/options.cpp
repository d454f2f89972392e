/*
 * Turns the argument list into Options and stops with a message at the first bad argument.
 * Arguments are read left to right, and a flag that needs a value consumes the next argument.
 * Numbers are checked by read_count against bounds chosen per flag. For repeated flags the last
 * value wins, except --fault, whose specs accumulate.
 */
#include "options.hpp"

#include <charconv>

namespace devsvc {
namespace {

// from_chars rejects leading spaces and a plus sign, and requiring `end` to reach the end of the
// text rejects trailing junk, so "80x" fails. For example, "--port 70000" gives "--port: not a
// number from 0 to 65535: 70000".
std::expected<long long, std::string> read_count(const std::string& flag, const std::string& text,
                                                 long long low, long long high) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::unexpected(flag + ": not a number from " + std::to_string(low) + " to " +
                           std::to_string(high) + ": " + text);
  }
  return value;
}

}  // namespace

std::string usage_text() {
  return "usage: zelt-dev-service --data-dir DIR [--port N] [--auto-confirm] [--admin]\n"
         "         [--daily-limit CHARS] [--max-file-size BYTES] [--attempt-limit N]\n"
         "         [--fault ROUTE:status=N|delay=MS|cut|error=CODE[:times=N]]...\n"
         "Listens on 127.0.0.1 (port 8787; 0 picks a free one) and prints its base URL first.\n";
}

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Pre-increments i, so the value is skipped by the loop and never read as a flag. A flag in
    // last place has no value and fails.
    const auto value = [&]() -> std::expected<std::string, std::string> {
      if (i + 1 >= args.size()) return std::unexpected(flag + " needs a value");
      return args[++i];
    };
    if (flag == "--admin") {
      options.admin = true;
    } else if (flag == "--auto-confirm") {
      options.auto_confirm = true;
    } else if (flag == "--port" || flag == "--daily-limit" || flag == "--max-file-size" ||
               flag == "--attempt-limit") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      // The port must be 0 to 65535, and the other counts 0 to 2^40. --max-file-size starts at 1,
      // so the upload limit cannot be set to zero.
      const long long high = flag == "--port" ? 65535 : (1LL << 40);
      auto number = read_count(flag, *text, flag == "--max-file-size" ? 1 : 0, high);
      if (!number) return std::unexpected(number.error());
      // The range check above keeps the port within 65535, so it fits an int.
      if (flag == "--port") options.port = static_cast<int>(*number);
      if (flag == "--daily-limit") options.daily_limit = *number;
      if (flag == "--max-file-size") options.max_file_size = *number;
      if (flag == "--attempt-limit") options.attempt_limit = *number;
    } else if (flag == "--data-dir") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      options.data_dir = *text;
    } else if (flag == "--fault") {
      auto text = value();
      if (!text) return std::unexpected(text.error());
      auto fault = parse_fault(*text);
      if (!fault) return std::unexpected(fault.error());
      options.faults.push_back(std::move(*fault));
    } else {
      return std::unexpected("unknown argument: " + flag);
    }
  }
  // Checked after the loop, so --data-dir may appear anywhere; an empty value is rejected too.
  if (options.data_dir.empty()) return std::unexpected("--data-dir is required");
  return options;
}

}  // namespace devsvc
