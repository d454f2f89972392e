// Fuzzes the Range header reader: any value and any file size give either the whole file, or a
// partial answer that lies inside the file (first <= last < size).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "protocol/byte_range.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first eight bytes pick the file size, small sizes most often.
  std::uint64_t file_size = 1000;
  if (size >= 8) {
    std::memcpy(&file_size, data, 8);
    if (file_size & 1) file_size = (file_size >> 1) % 4096;
    data += 8;
    size -= 8;
  }
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  const zelt::ByteRange r = zelt::resolve_range(header, file_size);
  if (!r.partial) {
    check(r.first == 0 && r.length == file_size);
    return 0;
  }
  check(r.length >= 1);
  check(r.first < file_size);
  check(r.last() >= r.first);
  check(r.last() < file_size);
  return 0;
}
