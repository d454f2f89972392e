#include "util/page_path.hpp"

#include "util/utf.hpp"

namespace zelt {

namespace {

constexpr std::string_view kFileScheme = "file://";

bool kept_as_is(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '/' ||
         b == '-' || b == '.' || b == '_' || b == '~';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string path_for_page(std::string_view path) {
  if (valid_utf8_prefix(path) == path.size()) return std::string(path);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kFileScheme);
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (kept_as_is(b)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::filesystem::path path_from_page(std::string_view text) {
  if (!text.starts_with(kFileScheme)) return std::filesystem::path(text);
  text.remove_prefix(kFileScheme.size());
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
    if (low >= 0) {
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return std::filesystem::path(bytes);
}

}  // namespace zelt
