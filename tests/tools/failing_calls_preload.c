// Fails a chosen file-system call of a process, picked by kind, path prefix and number: the n-th
// call of that kind on a path under the prefix answers the given errno, as strace's
// "-e inject=...:when=n" does for one named path; here the paths are any under a folder, so that
// names made afresh in each run (an import's staging folder) are among them. Loaded with
// LD_PRELOAD; calls the program makes through the C library are seen (those the library makes
// inside itself, such as fopen's own open, are not). Counted across the process's threads.
//
// ZELT_FAULTS holds one fault a line: "KIND N ERRNO PREFIX". KIND is one of
//   openat     open, openat, creat, fopen (of anything but a folder)
//   opendir    an open of a folder (O_DIRECTORY), opendir
//   readdir    each readdir of a listing (the place where getdents64 can fail)
//   read       read, pread, readv, fread
//   write      write, pwrite, writev, fwrite, copy_file_range (into the file)
//   fsync      fsync, fdatasync
//   rename     rename, renameat, renameat2
//   link       link, linkat
//   unlink     unlink, unlinkat, remove, rmdir
// or "*" with N 0 for every kind, counted and failing none. ERRNO is EIO, ENOSPC, EMFILE or
// ENOMEM.
// A path is under PREFIX when it is PREFIX or begins with PREFIX and "/"; a call on a descriptor
// is placed by /proc/self/fd. ZELT_FAULT_LOG names a file that gets a line "KIND<TAB>PATH" for
// each call counted with N 0 (see LIST_NEXT for the marks of listings), and "failed KIND N PATH"
// for each failure made.

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

// The checked forms of open that _FORTIFY_SOURCE builds call; declared here for the others.
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);

enum Kind { kOpenat, kOpendir, kReaddir, kRead, kWrite, kFsync, kRename, kLink, kUnlink, kKinds };
static const char* const kKindNames[kKinds] = {"openat", "opendir", "readdir", "read",  "write",
                                               "fsync",  "rename",  "link",    "unlink"};

enum { kMaxFaults = 8 };
struct Fault {
  int kind;   // -1: every kind
  long when;  // 0: count only
  int err;
  char prefix[PATH_MAX];
  size_t prefix_len;
  atomic_long calls;
};
static struct Fault faults[kMaxFaults];
static int fault_count;
static int log_fd = -1;
static atomic_int ready;  // 0 not read yet, 1 being read, 2 read

static const struct {
  const char* name;
  int value;
} kErrnos[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EMFILE", EMFILE}, {"ENOMEM", ENOMEM}};

// The next symbol of that name after this library's.
#define REAL(name)                      \
  static __typeof__(name)* real_##name; \
  if (real_##name == NULL) real_##name = dlsym(RTLD_NEXT, #name)

static int (*real_open_fn)(const char*, int, ...);

static void read_faults(void) {
  int expected = 0;
  if (!atomic_compare_exchange_strong(&ready, &expected, 1)) {
    while (atomic_load(&ready) != 2) {
    }
    return;
  }
  real_open_fn = dlsym(RTLD_NEXT, "open");
  const char* log = getenv("ZELT_FAULT_LOG");
  if (log != NULL && *log != '\0')
    log_fd = real_open_fn(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const char* text = getenv("ZELT_FAULTS");
  while (text != NULL && *text != '\0' && fault_count < kMaxFaults) {
    const char* end = strchr(text, '\n');
    const size_t len = end != NULL ? (size_t)(end - text) : strlen(text);
    char line[PATH_MAX + 64];
    if (len < sizeof line) {
      memcpy(line, text, len);
      line[len] = '\0';
      char kind[16], err[16];
      long when = 0;
      int used = 0;
      if (sscanf(line, "%15s %ld %15s %n", kind, &when, err, &used) == 3 && used > 0) {
        struct Fault* f = &faults[fault_count];
        f->kind = -2;
        if (strcmp(kind, "*") == 0) f->kind = -1;
        for (int k = 0; k < kKinds; ++k)
          if (strcmp(kind, kKindNames[k]) == 0) f->kind = k;
        for (size_t e = 0; e < sizeof kErrnos / sizeof kErrnos[0]; ++e)
          if (strcmp(err, kErrnos[e].name) == 0) f->err = kErrnos[e].value;
        snprintf(f->prefix, sizeof f->prefix, "%s", line + used);
        f->prefix_len = strlen(f->prefix);
        while (f->prefix_len > 1 && f->prefix[f->prefix_len - 1] == '/')
          f->prefix[--f->prefix_len] = '\0';
        f->when = when;
        if (f->kind != -2 && (f->err != 0 || when == 0) && f->prefix_len > 0) ++fault_count;
      }
    }
    text = end != NULL ? end + 1 : NULL;
  }
  atomic_store(&ready, 2);
}

static void write_log(const char* a, const char* b, const char* c) {
  char line[PATH_MAX + 96];
  const int n = snprintf(line, sizeof line, "%s%s%s\n", a, b, c);
  if (n > 0 && log_fd >= 0) {
    REAL(write);
    (void)real_write(log_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  }
}

static int under(const struct Fault* f, const char* path) {
  return path != NULL && strncmp(path, f->prefix, f->prefix_len) == 0 &&
         (path[f->prefix_len] == '\0' || path[f->prefix_len] == '/');
}

// Whether this call fails, and with errno set when it does: every fault whose kind and prefix
// match counts it. A counted call is logged with `mark` after its path.
static int should_fail_marked(int kind, const char* path, const char* other, const char* mark) {
  if (atomic_load(&ready) != 2) read_faults();
  int failing = 0;
  for (int i = 0; i < fault_count; ++i) {
    struct Fault* f = &faults[i];
    if ((f->kind != kind && f->kind != -1) || !(under(f, path) || under(f, other))) continue;
    const long n = atomic_fetch_add(&faults[i].calls, 1) + 1;
    const char* shown = under(f, path) ? path : other;
    if (f->when == 0) {
      char head[32];
      snprintf(head, sizeof head, "%s\t", kKindNames[kind]);
      write_log(head, shown, mark);
    } else if (n == f->when && !failing) {
      char head[64];
      snprintf(head, sizeof head, "failed %s %ld ", kKindNames[kind], n);
      write_log(head, shown, "");
      errno = f->err;
      failing = 1;
    }
  }
  return failing;
}

static int should_fail(int kind, const char* path, const char* other) {
  return should_fail_marked(kind, path, other, "");
}

// Logs, where calls are counted, that the listing of `path` ended with the call counted last.
static void note_end(const char* path) {
  for (int i = 0; i < fault_count; ++i)
    if (faults[i].when == 0 && (faults[i].kind == kReaddir || faults[i].kind == -1) &&
        under(&faults[i], path))
      write_log("end\t", path, "");
}

// The path a descriptor stands for, or none.
static const char* fd_path(int fd, char* buf, size_t size) {
  if (fd < 0) return NULL;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, buf, size - 1);
  if (n <= 0) return NULL;
  buf[n] = '\0';
  return buf;
}

// `path` as seen from the folder open at `dirfd` (or the working folder), made absolute.
static const char* at_path(int dirfd, const char* path, char* buf, size_t size) {
  if (path == NULL) return NULL;
  if (path[0] == '/') return path;
  char base[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base) == NULL) return path;
  } else if (fd_path(dirfd, base, sizeof base) == NULL) {
    return path;
  }
  const int n = snprintf(buf, size, "%s/%s", base, path);
  return n > 0 && (size_t)n < size ? buf : path;
}

static int open_kind(int flags) {
  return (flags & O_DIRECTORY) != 0 ? kOpendir : kOpenat;
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

#define FAIL_AT(kind, dirfd, path, result)                              \
  do {                                                                  \
    char resolved_[PATH_MAX];                                           \
    const char* p_ = at_path(dirfd, path, resolved_, sizeof resolved_); \
    if (should_fail(kind, p_, NULL)) return result;                     \
  } while (0)

#define FAIL_ON_FD(kind, fd, result)                                                      \
  do {                                                                                    \
    char resolved_[PATH_MAX];                                                             \
    if (should_fail(kind, fd_path(fd, resolved_, sizeof resolved_), NULL)) return result; \
  } while (0)

// A call on `path` (seen from the folder open at `dir`): failed with `failed` where a fault says
// so, else made.
#define CALL_AT(kind, ret, failed, name, params, dir, ...) \
  ret name params {                                        \
    FAIL_AT(kind, dir, path, failed);                      \
    REAL(name);                                            \
    return real_##name(__VA_ARGS__);                       \
  }

// The same for an open, whose mode comes only where its flags say there is one.
#define OPEN_AT(name, params, dir, ...)           \
  int name params {                               \
    va_list ap;                                   \
    va_start(ap, flags);                          \
    const mode_t mode = mode_arg(flags, ap);      \
    va_end(ap);                                   \
    FAIL_AT(open_kind(flags), dir, path, -1);     \
    REAL(name);                                   \
    return real_##name(__VA_ARGS__, flags, mode); \
  }

OPEN_AT(open, (const char* path, int flags, ...), AT_FDCWD, path)
OPEN_AT(open64, (const char* path, int flags, ...), AT_FDCWD, path)
OPEN_AT(openat, (int dirfd, const char* path, int flags, ...), dirfd, dirfd, path)
OPEN_AT(openat64, (int dirfd, const char* path, int flags, ...), dirfd, dirfd, path)
CALL_AT(open_kind(flags), int, -1, __open_2, (const char* path, int flags), AT_FDCWD, path, flags)
CALL_AT(open_kind(flags), int, -1, __open64_2, (const char* path, int flags), AT_FDCWD, path, flags)
CALL_AT(open_kind(flags), int, -1, __openat_2, (int dirfd, const char* path, int flags), dirfd,
        dirfd, path, flags)
CALL_AT(kOpenat, int, -1, creat, (const char* path, mode_t mode), AT_FDCWD, path, mode)
CALL_AT(kOpenat, FILE*, NULL, fopen, (const char* path, const char* mode), AT_FDCWD, path, mode)
CALL_AT(kOpenat, FILE*, NULL, fopen64, (const char* path, const char* mode), AT_FDCWD, path, mode)
CALL_AT(kOpendir, DIR*, NULL, opendir, (const char* path), AT_FDCWD, path)
CALL_AT(kUnlink, int, -1, unlink, (const char* path), AT_FDCWD, path)
CALL_AT(kUnlink, int, -1, unlinkat, (int dirfd, const char* path, int flags), dirfd, dirfd, path,
        flags)
CALL_AT(kUnlink, int, -1, remove, (const char* path), AT_FDCWD, path)
CALL_AT(kUnlink, int, -1, rmdir, (const char* path), AT_FDCWD, path)

// Each read of a listing is counted; the log marks the first of each listing ("\tfirst") and
// the one that found its end (a line "end"): where the system reads the folder (getdents64), and
// so where its errors come, as far as a small folder goes.
#define LIST_NEXT(real, dir)                                                           \
  do {                                                                                 \
    char resolved_[PATH_MAX];                                                          \
    const char* path_ = fd_path(dirfd(dir), resolved_, sizeof resolved_);              \
    if (should_fail_marked(kReaddir, path_, NULL, telldir(dir) == 0 ? "\tfirst" : "")) \
      return NULL;                                                                     \
    const int saved_ = errno;                                                          \
    errno = 0;                                                                         \
    __typeof__(real(dir)) entry_ = real(dir);                                          \
    if (entry_ == NULL && errno == 0) note_end(path_);                                 \
    if (entry_ != NULL || errno == 0) errno = saved_;                                  \
    return entry_;                                                                     \
  } while (0)

struct dirent* readdir(DIR* dir) {
  REAL(readdir);
  LIST_NEXT(real_readdir, dir);
}

struct dirent64* readdir64(DIR* dir) {
  REAL(readdir64);
  LIST_NEXT(real_readdir64, dir);
}

// A call on the descriptor `fd`: failed where a fault says so, else made.
#define CALL_ON_FD(kind, ret, name, params, ...) \
  ret name params {                              \
    FAIL_ON_FD(kind, fd, -1);                    \
    REAL(name);                                  \
    return real_##name(__VA_ARGS__);             \
  }

CALL_ON_FD(kRead, ssize_t, read, (int fd, void* buf, size_t n), fd, buf, n)
CALL_ON_FD(kRead, ssize_t, pread, (int fd, void* buf, size_t n, off_t at), fd, buf, n, at)
CALL_ON_FD(kRead, ssize_t, pread64, (int fd, void* buf, size_t n, off_t at), fd, buf, n, at)
CALL_ON_FD(kRead, ssize_t, readv, (int fd, const struct iovec* iov, int n), fd, iov, n)
CALL_ON_FD(kWrite, ssize_t, write, (int fd, const void* buf, size_t n), fd, buf, n)
CALL_ON_FD(kWrite, ssize_t, pwrite, (int fd, const void* buf, size_t n, off_t at), fd, buf, n, at)
CALL_ON_FD(kWrite, ssize_t, pwrite64, (int fd, const void* buf, size_t n, off_t at), fd, buf, n, at)
CALL_ON_FD(kWrite, ssize_t, writev, (int fd, const struct iovec* iov, int n), fd, iov, n)
CALL_ON_FD(kFsync, int, fsync, (int fd), fd)
CALL_ON_FD(kFsync, int, fdatasync, (int fd), fd)

// Whether a call on a stream fails; one that does is marked as a stream whose read or write
// failed (what ferror reports).
static int stream_fails(int kind, FILE* file) {
  char resolved[PATH_MAX];
  if (!should_fail(kind, fd_path(fileno(file), resolved, sizeof resolved), NULL)) return 0;
  file->_flags |= _IO_ERR_SEEN;
  return 1;
}

size_t fread(void* buf, size_t size, size_t n, FILE* file) {
  if (stream_fails(kRead, file)) return 0;
  REAL(fread);
  return real_fread(buf, size, n, file);
}

size_t fwrite(const void* buf, size_t size, size_t n, FILE* file) {
  if (stream_fails(kWrite, file)) return 0;
  REAL(fwrite);
  return real_fwrite(buf, size, n, file);
}

ssize_t copy_file_range(int in, off_t* in_off, int out, off_t* out_off, size_t len,
                        unsigned flags) {
  FAIL_ON_FD(kWrite, out, -1);
  FAIL_ON_FD(kRead, in, -1);
  REAL(copy_file_range);
  return real_copy_file_range(in, in_off, out, out_off, len, flags);
}

// A rename or a link counts once, under whichever of its two paths lies under the prefix.
static int fails_between(int kind, int from_dir, const char* from, int to_dir, const char* to) {
  char a[PATH_MAX], b[PATH_MAX];
  return should_fail(kind, at_path(from_dir, from, a, sizeof a), at_path(to_dir, to, b, sizeof b));
}

#define CALL_BETWEEN(kind, name, params, from_dir, to_dir, ...)     \
  int name params {                                                 \
    if (fails_between(kind, from_dir, from, to_dir, to)) return -1; \
    REAL(name);                                                     \
    return real_##name(__VA_ARGS__);                                \
  }

CALL_BETWEEN(kRename, rename, (const char* from, const char* to), AT_FDCWD, AT_FDCWD, from, to)
CALL_BETWEEN(kRename, renameat, (int from_dir, const char* from, int to_dir, const char* to),
             from_dir, to_dir, from_dir, from, to_dir, to)
CALL_BETWEEN(kRename, renameat2,
             (int from_dir, const char* from, int to_dir, const char* to, unsigned flags), from_dir,
             to_dir, from_dir, from, to_dir, to, flags)
CALL_BETWEEN(kLink, link, (const char* from, const char* to), AT_FDCWD, AT_FDCWD, from, to)
CALL_BETWEEN(kLink, linkat, (int from_dir, const char* from, int to_dir, const char* to, int flags),
             from_dir, to_dir, from_dir, from, to_dir, to, flags)
