#include "state/state_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errno_text.hpp"
#include "util/folder_listing.hpp"
#include "util/unique_fd.hpp"

namespace zelt {

namespace fs = std::filesystem;

Result<std::string> read_file_text(const fs::path& path) {
  ZELT_TRY(std::optional<std::string> text, read_stored_file(path));
  if (!text) {
    return fail("cannot read " + path.string() + ": " +
                (is_free_name(path) ? errno_text(ENOENT) : std::string("not a regular file")));
  }
  return std::move(*text);
}

Result<std::optional<std::string>> read_stored_file(const fs::path& path) {
  auto failed = [&path](int err) {
    return fail("cannot read " + path.string() + ": " + errno_text(err));
  };
  auto missing = [](int err) { return err == ENOENT || err == ENOTDIR; };
  // Looked at before it is opened: a pipe under the name is no file to wait on.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (missing(errno)) return std::nullopt;
    return failed(errno);
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (missing(errno)) return std::nullopt;
    return failed(errno);
  }
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  // Read by hand to the end: a stream would throw on a read error past its first buffer, or
  // answer a short text as the whole file.
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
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

Result<std::vector<fs::path>> entries_of_kind(const fs::path& dir, fs::file_type kind) {
  ZELT_TRY(const std::vector<FolderEntry> entries, list_folder(dir));
  std::vector<fs::path> out;
  for (const FolderEntry& e : entries)
    if (e.type == kind) out.push_back(dir / e.name);
  return out;
}

void keep_previous_copy(const fs::path& path, const fs::path& copy) {
  fs::path fresh = copy;
  fresh += ".tmp";
  ::unlink(fresh.c_str());  // a link left by a killed save
  if (::link(path.c_str(), fresh.c_str()) != 0) return;
  if (::rename(fresh.c_str(), copy.c_str()) != 0) ::unlink(fresh.c_str());
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace zelt
