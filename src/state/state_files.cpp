#include "state/state_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zelt {

namespace fs = std::filesystem;

Result<std::string> read_file_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return fail(ec ? ec.message() : std::string("not a regular file"));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("read error");
  return text;
}

bool is_free_name(const fs::path& path) {
  std::error_code ec;
  // Not found is reported as an error too; anything else found or failing counts as taken.
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

std::optional<fs::path> set_aside_unreadable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // Earlier bad copies are kept too: each may be the only record of a library.
  constexpr int kMaxCopies = 100;
  for (int n = 0; n < kMaxCopies; ++n) {
    fs::path aside = path;
    aside += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
    if (!is_free_name(aside)) continue;
    fs::rename(path, aside, ec);
    if (!ec) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zelt
