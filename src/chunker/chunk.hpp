#pragma once
// The numbered pieces of speech a document is cut into, and its table of contents.

#include <cstdint>
#include <string>
#include <vector>

namespace zelt {

// A span of a chunk's text that is not spoken. Offsets and lengths count UTF-16 units, as the
// page counts them.
struct Omitted {
  std::uint32_t at = 0;   // offset into the chunk's text
  std::uint32_t len = 0;  // 0: cut out, kept in `s`; >0: stays in the text but is not spoken
  std::string s;          // the text that was cut out
  std::string kind;       // "cut", "bullet" or "img"

  bool operator==(const Omitted&) const = default;
};

struct Chunk {
  std::uint32_t i = 0;  // position in the document's chunk list
  std::string text;
  bool skip = false;         // shown but not spoken
  std::uint8_t heading = 0;  // 0 for body text, else the heading level 1..6
  std::vector<Omitted> omitted;

  bool operator==(const Chunk&) const = default;
};

struct TocEntry {
  std::uint8_t level = 0;
  std::string title;
  std::uint32_t chunk = 0;  // position in the chunk list where the entry starts

  bool operator==(const TocEntry&) const = default;
};

}  // namespace zelt
