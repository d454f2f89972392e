#include "parse/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "util/utf.hpp"

namespace zelt {

namespace {

std::string os_message(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// libzip's wording with a lower-case start, to read well after our prefixes.
std::string zip_reason(zip_error_t* error) {
  std::string reason = zip_error_strerror(error);
  // ("Not a zip archive", but "CRC error")
  if (reason.size() > 1 && !std::isupper(static_cast<unsigned char>(reason[1]))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

std::string zip_reason(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string reason = zip_reason(&error);
  zip_error_fini(&error);
  return reason;
}

// The archive-level messages the page knows.
std::string open_error_message(int code) {
  switch (code) {
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
      return "i/o error";
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_OPNOTSUPP:
      return "unsupported Zip archive: " + zip_reason(code);
    default:
      return "invalid Zip archive: " + zip_reason(code);
  }
}

std::string entry_message(std::string_view reason, std::string_view name) {
  std::string message = "zip: ";
  message += reason;
  message += " (";
  message += name;
  message += ")";
  return message;
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) {
    return std::to_string(bytes >> 30) + " GiB";
  }
  if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace

Result<ZipArchive> ZipArchive::open(const std::filesystem::path& path, ZipLimits limits) {
  // Opening the file ourselves gives the system's own message for a missing or unreadable file,
  // which libzip would fold into "can't open file".
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_message(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return fail(os_message(error));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(os_message(EISDIR));
  }
  // libzip takes an empty file for an empty archive; for a document that is no archive at all.
  if (st.st_size == 0) {
    ::close(fd);
    return fail("invalid Zip archive: empty file");
  }
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    ::close(fd);  // zip_fdopen keeps the descriptor only on success
    return fail(open_error_message(code));
  }
  return ZipArchive(archive, limits);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      limits_(other.limits_),
      total_read_(other.total_read_) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    limits_ = other.limits_;
    total_read_ = other.total_read_;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  // Read-only: nothing to write back, so discard rather than close.
  if (archive_ != nullptr) zip_discard(archive_);
}

Status ZipArchive::charge(std::uint64_t bytes) {
  if (bytes > limits_.max_total_bytes || total_read_ > limits_.max_total_bytes - bytes) {
    return fail("zip: archive content larger than " + size_text(limits_.max_total_bytes) +
                " in total");
  }
  total_read_ += bytes;
  return {};
}

EntryResult<std::string> read_archive_bytes(ZipArchive& archive, std::string_view name) {
  using Unexpected = expected_impl::unexpected<EntryError>;
  auto error = [&](EntryFailure kind, std::string_view reason) {
    return Unexpected(EntryError{kind, entry_message(reason, name)});
  };
  const std::string c_name(name);
  // libzip takes a C string: a name holding NUL would be cut short and could name another entry.
  zip_int64_t index = c_name.find('\0') == std::string::npos
                          ? zip_name_locate(archive.handle(), c_name.c_str(), 0)
                          : -1;
  if (index < 0) return error(EntryFailure::Missing, "specified file not found in archive");
  const auto idx = static_cast<zip_uint64_t>(index);

  const std::uint64_t cap = archive.limits().max_entry_bytes;
  std::uint64_t declared = 0;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive.handle(), idx, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
    declared = st.size;
  }
  const std::string too_large = "entry larger than " + size_text(cap);
  if (declared > cap) return error(EntryFailure::TooLarge, too_large);

  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.handle(), idx, 0));
  if (!file) return error(EntryFailure::Missing, zip_reason(zip_get_error(archive.handle())));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(declared));
  char buffer[64 * 1024];
  // Read to the end even when the declared size is reached: libzip reports a CRC mismatch only
  // on the last read. The declared size may lie, so the cap is checked on what actually arrives.
  while (true) {
    zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return error(EntryFailure::ReadFailed, zip_reason(zip_file_get_error(file.get())));
    if (n == 0) break;
    if (bytes.size() + static_cast<std::uint64_t>(n) > cap) {
      return error(EntryFailure::TooLarge, too_large);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (auto charged = archive.charge(bytes.size()); !charged) {
    return Unexpected(EntryError{EntryFailure::TooLarge, std::move(charged.error())});
  }
  return bytes;
}

Result<std::string> read_archive_entry(ZipArchive& archive, std::string_view name) {
  auto bytes = read_archive_bytes(archive, name);
  if (!bytes) return fail(std::move(bytes.error().message));
  if (is_valid_utf8(*bytes)) return std::move(*bytes);
  return utf8_lossy(*bytes);
}

}  // namespace zelt
