#include "protocol/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zelt {

Result<OpenedFile> open_regular_beneath(const std::filesystem::path& base,
                                        std::string_view relative) {
  UniqueFd dir(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(std::strerror(errno));
  open_how how{};
  // Non-blocking so that a FIFO put in the folder cannot hold the open; cleared below.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string rel(relative);
  long fd = -1;
  do {
    fd = ::syscall(SYS_openat2, dir.get(), rel.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(std::strerror(errno));
  OpenedFile out{UniqueFd(static_cast<int>(fd)), 0};
  struct stat st {};
  if (::fstat(out.fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const int flags = ::fcntl(out.fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(out.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  out.size = static_cast<std::uint64_t>(st.st_size);
  return out;
}

}  // namespace zelt
