/*
 * Creates private folders, writes whole files atomically through POSIX calls, and reads whole
 * files back. make_missing_dirs recurses up to the first existing ancestor, then makes each
 * missing level on the way back down as 0700. write_file_atomic makes the parent folders, writes
 * into a uniquely named temporary sibling opened with O_EXCL, fsyncs and closes it, and renames it
 * over the target. After the temporary exists, every failure removes it again. Errors are returned
 * as text built from strerror of the current errno.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "crypto.hpp"

namespace devsvc {
namespace {

// errno is read when this runs, so callers build the text before close or unlink can overwrite it.
std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Makes the folders missing on the way to `dir`, each 0700 whatever the umask.
std::expected<void, std::string> make_missing_dirs(const std::filesystem::path& dir) {
  // An empty path, such as the parent of a bare file name, means the current folder, so there is
  // nothing to make.
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    // An existing non-folder is reported with ENOTDIR set by hand, so the message names the real
    // problem.
    errno = ENOTDIR;
    return std::unexpected(errno_text("cannot create " + dir.string()));
  }
  // A root path is its own parent, so this check ends the recursion there.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto made = make_missing_dirs(dir.parent_path()); !made) return made;
  }
  // EEXIST is accepted because the folder may have been made by someone else between the stat and
  // this mkdir.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_text("cannot create " + dir.string()));
  }
  // mkdir's mode is masked by the umask, so chmod sets 0700 exactly; this also covers a folder
  // made by a racing creator.
  if (::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(errno_text("cannot make " + dir.string() + " private"));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
  // make_missing_dirs leaves the mode of an existing folder alone, so the chmod below is still
  // needed.
  if (auto made = make_missing_dirs(dir); !made) return made;
  // An older folder may be open to others: letters with their links live here.
  if (::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(errno_text("cannot make " + dir.string() + " private"));
  }
  return {};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes) {
  if (auto made = make_missing_dirs(path.parent_path()); !made) return made;
  // The temporary stays in the target's folder, so the rename below never crosses filesystems.
  const std::filesystem::path temp = path.string() + "." + random_hex(8) + ".tmp";
  // O_EXCL fails rather than reuse a file that already has this name, and O_CLOEXEC keeps the
  // descriptor out of child processes.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text("cannot create " + temp.filename().string()));
  // The umask only takes bits away; this also undoes one that took too many.
  if (::fchmod(fd, 0600) != 0) {
    const std::string error = errno_text("cannot make " + temp.filename().string() + " private");
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at `done`. EINTR is retried, and a
  // zero return counts as failure so the loop cannot spin forever.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string error = errno_text("cannot write " + temp.filename().string());
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync and close both run even if fsync fails, so the descriptor is not leaked. Syncing before
  // the rename means the new name never points at unwritten data.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    const std::string error = errno_text("cannot flush " + temp.filename().string());
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string error = errno_text("cannot rename onto " + path.filename().string());
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.filename().string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end sets eof and fail but not bad, so only a real read error is reported.
  if (in.bad()) return std::unexpected("cannot read " + path.filename().string());
  return bytes;
}

}  // namespace devsvc
