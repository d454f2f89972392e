#pragma once
// Eight bytes of text as one word: scanners pass over runs with nothing to look at eight bytes
// at a time, then go byte by byte from the word that may hold something.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zelt {

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080ull;

// The eight bytes at `pos`, the first in the lowest byte; pos + 8 must not pass the end.
inline std::uint64_t load_word(std::string_view text, std::size_t pos) {
  std::uint64_t w;
  std::memcpy(&w, text.data() + pos, sizeof w);
  return w;
}

// Whether any of the word's bytes is `b`.
inline bool word_has_byte(std::uint64_t w, unsigned char b) {
  const std::uint64_t v = w ^ (b * kByteOnes);
  return ((v - kByteOnes) & ~v & kByteHighs) != 0;
}

}  // namespace zelt
