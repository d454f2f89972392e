#include "util/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "util/errno_text.hpp"
#include "util/folder_listing.hpp"
#include "util/unique_fd.hpp"

namespace zelt {

namespace {

Status copy_bytes(int in, int out) {
  // In the kernel first, without a trip through a buffer of ours. Where that cannot be done
  // (another file system, an old kernel), and after it, the rest goes through a buffer: some
  // file systems report the end to copy_file_range early, never to read.
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
      return fail(errno_text(errno));
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno_text(errno));
      }
      done += w;
    }
  }
}

}  // namespace

Status create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  const auto parent = dir.parent_path();
  if (parent != dir) create_private_dirs(parent);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(errno));
  if (!std::filesystem::is_directory(dir, ec)) return fail(errno_text(ENOTDIR));
  return {};
}

Status make_private_dir(const std::filesystem::path& dir) {
  ZELT_TRY_STATUS(create_private_dirs(dir));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text(errno));
  if (S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(errno_text(errno));
  return {};
}

Status tighten_private_tree(const std::filesystem::path& dir) {
  ZELT_TRY(const std::vector<FolderEntry> entries, list_folder(dir));
  Status tightened;
  for (const FolderEntry& e : entries) {
    const std::filesystem::path path = dir / e.name;
    if (e.type != std::filesystem::file_type::directory &&
        e.type != std::filesystem::file_type::regular)
      continue;  // a link is not followed
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT)
        keep_first_failure(tightened,
                           fail("cannot read " + path.string() + ": " + errno_text(errno)));
      continue;
    }
    const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : st.st_mode & 0600;
    if ((st.st_mode & 077) != 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) &&
        ::chmod(path.c_str(), mode) != 0)
      keep_first_failure(tightened,
                         fail("cannot change " + path.string() + ": " + errno_text(errno)));
    if (S_ISDIR(st.st_mode)) keep_first_failure(tightened, tighten_private_tree(path));
  }
  return tightened;
}

Status copy_to_private_file(const std::filesystem::path& source,
                            const std::filesystem::path& target, bool flush) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(errno_text(errno));
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return fail(errno_text(errno));
  ::fchmod(out.get(), 0600);  // the umask can only take bits away; this states the mode outright
  Status copied = copy_bytes(in.get(), out.get());
  if (copied && flush && ::fsync(out.get()) != 0 && errno != EINVAL)
    copied = fail(errno_text(errno));
  if (!copied) ::unlink(target.c_str());
  return copied;
}

Status sync_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_text(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(errno_text(errno));
  return {};
}

}  // namespace zelt
