#pragma once
// Read-only access to ZIP packages (DOCX, ODT, EPUB) through libzip: open a file, read named
// entries whole into memory.
//
// Hostile archives: every entry is read to its end so that libzip checks its CRC; an entry that
// inflates beyond `max_entry_bytes`, or reads that add up beyond `max_total_bytes` for one
// archive, are refused with an error rather than filling memory. Entry names are only ever looked
// up, never joined to a file-system path, so a name such as "../x" cannot reach outside anything.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

struct zip;

namespace zelt {

struct ZipLimits {
  std::uint64_t max_entry_bytes = 256ull << 20;  // one entry, uncompressed
  std::uint64_t max_total_bytes = 1ull << 30;    // everything read from one archive
};

class ZipArchive {
 public:
  // Errors: the operating system's message when the file cannot be opened; "invalid Zip
  // archive: ...", "unsupported Zip archive: ..." or "i/o error" when it is no usable archive.
  static Result<ZipArchive> open(const std::filesystem::path& path, ZipLimits limits = {});

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  zip* handle() const { return archive_; }
  const ZipLimits& limits() const { return limits_; }

  // Counts `bytes` against the archive's total; fails once the total would pass the limit.
  // Readers call it also for text they reuse instead of reading again.
  Status charge(std::uint64_t bytes);

 private:
  ZipArchive(zip* archive, ZipLimits limits) : archive_(archive), limits_(limits) {}

  zip* archive_ = nullptr;
  ZipLimits limits_;
  std::uint64_t total_read_ = 0;
};

enum class EntryFailure : std::uint8_t {
  Missing,     // no such entry, or libzip cannot open it (compression, encryption)
  ReadFailed,  // damaged data or a checksum mismatch
  TooLarge,    // refused by the archive's limits
};

struct EntryError {
  EntryFailure kind = EntryFailure::Missing;
  std::string message;  // "zip: {reason} ({name})"
};

template <class T>
using EntryResult = expected_impl::expected<T, EntryError>;

// The raw bytes of the entry named exactly `name` (case included, no normalisation).
EntryResult<std::string> read_archive_bytes(ZipArchive& archive, std::string_view name);

// The entry's bytes as UTF-8 text, each invalid sequence replaced by U+FFFD; the error is the
// EntryError's message, e.g. "zip: specified file not found in archive (word/document.xml)".
Result<std::string> read_archive_entry(ZipArchive& archive, std::string_view name);

}  // namespace zelt
