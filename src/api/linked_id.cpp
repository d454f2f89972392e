/*
 * Reads a category id as a signed 64-bit decimal, taking an optional sign and ASCII digits only,
 * and answers none for anything else, overflow included.
 */
#include "api/linked_id.hpp"

#include <charconv>

namespace zelt {

std::optional<std::int64_t> read_linked_id(std::string_view id) {
  bool negative = false;
  if (!id.empty() && (id.front() == '+' || id.front() == '-')) {
    negative = id.front() == '-';
    id.remove_prefix(1);
  }
  if (id.empty()) return std::nullopt;
  for (char c : id)
    if (c < '0' || c > '9') return std::nullopt;
  // Magnitude first, so "-9223372036854775808" reads while "+9223372036854775808" does not.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), magnitude);
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  constexpr std::uint64_t max_positive = 9223372036854775807ull;
  if (negative) {
    // The negative range is one larger: a magnitude of 9223372036854775808 gives INT64_MIN
    // directly, since casting it to int64 before negating would overflow.
    if (magnitude > max_positive + 1) return std::nullopt;
    return magnitude == max_positive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max_positive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace zelt
