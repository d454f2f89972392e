#include "webui/bundle_unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "util/private_files.hpp"
#include "util/unique_fd.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

std::uint64_t read_le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

struct Directory {
  std::uint64_t entries = 0, size = 0, offset = 0;
};

Result<Directory> find_directory(std::string_view zip) {
  constexpr std::size_t kEndSize = 22;
  if (zip.size() < kEndSize) return fail("zip: not a zip archive");
  // The end record sits within the last 64 KiB (its comment) of the archive.
  const std::size_t lowest = zip.size() > kEndSize + 0xffff ? zip.size() - kEndSize - 0xffff : 0;
  for (std::size_t at = zip.size() - kEndSize + 1; at-- > lowest;) {
    if (read_le(zip, at, 4) != 0x06054b50) continue;
    Directory d{read_le(zip, at + 10, 2), read_le(zip, at + 12, 4), read_le(zip, at + 16, 4)};
    if (d.entries == 0xffff || d.size == 0xffffffff || d.offset == 0xffffffff) {
      if (at < 20 || read_le(zip, at - 20, 4) != 0x07064b50) return fail("zip: damaged archive");
      const std::uint64_t end64 = read_le(zip, at - 20 + 8, 8);
      if (end64 > zip.size() || zip.size() - end64 < 56 || read_le(zip, end64, 4) != 0x06064b50)
        return fail("zip: damaged archive");
      d = {read_le(zip, end64 + 32, 8), read_le(zip, end64 + 40, 8), read_le(zip, end64 + 48, 8)};
    }
    if (d.offset > zip.size() || d.size > zip.size() - d.offset)
      return fail("zip: damaged archive");
    return d;
  }
  return fail("zip: not a zip archive");
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool is_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

std::string system_error(const fs::path& path) {
  return std::string(std::strerror(errno)) + " (" + path.filename().string() + ")";
}

Status write_entry(zip_t* archive, zip_uint64_t index, const fs::path& target,
                   const BundleLimits& limits, std::uint64_t& total) {
  ZELT_TRY_STATUS(create_private_dirs(target.parent_path()));
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return fail(std::string("zip: ") + zip_strerror(archive));
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return fail(system_error(target));
  std::array<char, 64 * 1024> buffer{};
  std::uint64_t written = 0;
  while (true) {
    // Sizes are counted as the data arrives; what the archive declares is not trusted.
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return fail(std::string("zip: ") + zip_file_strerror(entry.get()));
    if (got == 0) break;
    written += static_cast<std::uint64_t>(got);
    total += static_cast<std::uint64_t>(got);
    if (written > limits.max_entry_bytes || total > limits.max_total_bytes)
      return fail(std::string(kBundleTooLarge));
    for (zip_int64_t done = 0; done < got;) {
      const ssize_t n =
          ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(system_error(target));
      done += n;
    }
  }
  if (::close(out.release()) != 0) return fail(system_error(target));
  return {};
}

}  // namespace

std::optional<std::string> bundle_entry_path(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive letter
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const auto part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

Result<std::vector<std::string>> central_directory_names(std::string_view archive) {
  ZELT_TRY(const Directory d, find_directory(archive));
  std::vector<std::string> names;
  std::size_t at = d.offset;
  const std::size_t end = d.offset + d.size;
  for (std::uint64_t i = 0; i < d.entries; ++i) {
    if (end - at < 46 || read_le(archive, at, 4) != 0x02014b50)
      return fail("zip: damaged central directory");
    const std::size_t name_length = read_le(archive, at + 28, 2);
    const std::size_t record =
        46 + name_length + read_le(archive, at + 30, 2) + read_le(archive, at + 32, 2);
    if (end - at < record) return fail("zip: damaged central directory");
    names.emplace_back(archive.substr(at + 46, name_length));
    at += record;
  }
  return names;
}

Status unpack_bundle(std::string_view archive, const fs::path& destination,
                     const BundleLimits& limits) {
  ZELT_TRY(const auto raw_names, central_directory_names(archive));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    std::string message = std::string("zip: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(message);
  }
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    zip_source_free(source);
    std::string message = std::string("zip: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(message);
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0 || static_cast<std::uint64_t>(count) != raw_names.size())
    return fail("zip: damaged central directory");
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    return fail(std::string(kBundleTooLarge));

  if (::mkdir(destination.c_str(), 0700) != 0) return fail(system_error(destination));
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const std::string& name = raw_names[i];
    if (name.find('\0') != std::string::npos || is_link(zip.get(), i)) continue;
    const auto relative = bundle_entry_path(name);
    if (!relative || relative->empty()) continue;
    const fs::path target = destination / *relative;
    if (name.back() == '/' || name.back() == '\\') {
      (void)create_private_dirs(target);  // a folder that cannot be made is passed over
      continue;
    }
    ZELT_TRY_STATUS(write_entry(zip.get(), i, target, limits, total));
  }
  return {};
}

}  // namespace zelt
