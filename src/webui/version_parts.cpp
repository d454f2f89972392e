#include "webui/version_parts.hpp"

#include <charconv>

#include "util/unicode.hpp"

namespace zelt {
namespace {

std::uint64_t read_piece(std::string_view piece) {
  piece = trim(piece);
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  for (char c : piece)
    if (c < '0' || c > '9') return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view text) {
  std::vector<std::uint64_t> parts;
  while (true) {
    const auto dot = text.find('.');
    parts.push_back(read_piece(text.substr(0, dot)));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool is_newer_version(std::string_view remote, std::string_view current) {
  const auto r = version_parts(remote);
  const auto c = version_parts(current);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint64_t a = i < r.size() ? r[i] : 0;
    const std::uint64_t b = i < c.size() ? c[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

}  // namespace zelt
