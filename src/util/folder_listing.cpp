#include "util/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "util/errno_text.hpp"
#include "util/unique_fd.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

auto cannot_list(const fs::path& dir, int err) {
  return fail("cannot list " + dir.string() + ": " + errno_text(err));
}

fs::file_type type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISCHR(mode)) return fs::file_type::character;
  return fs::file_type::unknown;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Lists the folder open at `fd`, which it takes over.
Result<std::vector<FolderEntry>> list_stream(UniqueFd fd, const fs::path& dir) {
  std::unique_ptr<DIR, DirCloser> folder(::fdopendir(fd.get()));
  if (!folder) return cannot_list(dir, errno);
  fd.release();
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir answers null both at the end and on an error; only errno tells them apart.
    errno = 0;
    const dirent* e = ::readdir(folder.get());
    if (e == nullptr) {
      if (errno != 0) return cannot_list(dir, errno);
      return entries;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    mode_t mode = DTTOIF(e->d_type);
    if (e->d_type == DT_UNKNOWN) {
      // The file system does not say: lstat tells.
      struct stat st {};
      if (::fstatat(::dirfd(folder.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since it was listed
        return cannot_list(dir, errno);
      }
      mode = st.st_mode;
    }
    entries.push_back(FolderEntry{std::string(name), type_of_mode(mode)});
  }
}

}  // namespace

Result<std::vector<FolderEntry>> list_open_folder(int fd, const fs::path& dir) {
  // A descriptor of its own, closed with the listing; it shares the caller's reading position,
  // so the listing starts from the beginning.
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own) return cannot_list(dir, errno);
  if (::lseek(own.get(), 0, SEEK_SET) != 0) return cannot_list(dir, errno);
  return list_stream(std::move(own), dir);
}

Result<std::vector<FolderEntry>> list_folder(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<FolderEntry>{};
    return cannot_list(dir, errno);
  }
  return list_stream(std::move(fd), dir);
}

}  // namespace zelt
