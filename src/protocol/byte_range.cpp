#include "protocol/byte_range.hpp"

#include <charconv>
#include <string>

namespace zelt {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An optional sign and at least one digit, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> read_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  // from_chars reads the digits; the sign is applied here so "-9223372036854775808" still fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t kMax = std::uint64_t(INT64_MAX);
  if (!negative && magnitude > kMax) return std::nullopt;
  if (negative && magnitude > kMax + 1) return std::nullopt;
  if (negative) return magnitude == kMax + 1 ? INT64_MIN : -std::int64_t(magnitude);
  return std::int64_t(magnitude);
}

}  // namespace

ByteRange resolve_range(std::optional<std::string_view> header, std::uint64_t size) {
  const ByteRange full{false, 0, size};
  if (!header || header->size() < 6 || !header->starts_with("bytes=")) return full;
  const std::string_view rest = header->substr(6);
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return full;
  const std::string_view first_text = trim(rest.substr(0, dash));
  const std::string_view second_text = trim(rest.substr(dash + 1));

  if (first_text.empty()) {  // the last N bytes
    if (second_text.empty()) return full;
    const auto n = read_integer(second_text);
    if (!n || *n <= 0 || size == 0) return full;
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(*n), size);
    return ByteRange{true, size - count, count};
  }
  const auto first = read_integer(first_text);
  if (!first || *first < 0 || std::uint64_t(*first) >= size) return full;
  std::uint64_t last = size - 1;
  if (const auto second = read_integer(second_text)) {
    if (*second < 0) return full;  // below any first byte
    last = std::min<std::uint64_t>(std::uint64_t(*second), size - 1);
  }
  if (last < std::uint64_t(*first)) return full;
  return ByteRange{true, std::uint64_t(*first), last - std::uint64_t(*first) + 1};
}

}  // namespace zelt
