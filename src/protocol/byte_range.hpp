#pragma once
// The one byte range a request of the program's scheme may ask for ("Range: bytes=first-last").
// Anything malformed or unsatisfiable is answered with the whole file, never with 416.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelt {

struct ByteRange {
  bool partial = false;  // 206 with Content-Range; else 200 with the whole file
  std::uint64_t first = 0;
  std::uint64_t length = 0;  // bytes to send from first; 0 for an empty file
  std::uint64_t last() const { return first + length - 1; }
};

// The range to serve of a file of `size` bytes for the header value (none when the request has
// no usable Range header). A partial answer always has first <= last < size.
ByteRange resolve_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace zelt
