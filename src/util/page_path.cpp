#include "util/page_path.hpp"

#include "util/percent_encode.hpp"
#include "util/utf.hpp"

namespace zelt {

namespace {

constexpr std::string_view kFileScheme = "file://";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string path_for_page(std::string_view path) {
  if (valid_utf8_prefix(path) == path.size()) return std::string(path);
  return std::string(kFileScheme) + percent_encode(path, "/");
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
