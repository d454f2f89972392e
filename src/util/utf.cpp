#include "util/utf.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zelt {

namespace {

// Length of the sequence a lead byte announces and the range its second byte must fall in
// (the WHATWG decoder's lower and upper boundaries); 0 for a byte that cannot lead.
struct Lead {
  int length;
  unsigned char lower;
  unsigned char upper;
};

Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

// How many of eight bytes (in memory order) can be taken at once: 8 when they are ASCII and
// two-byte sequences that begin and end within them, 7 when only the last byte is a lead byte
// whose sequence goes on, else 0. What is taken is valid UTF-8 on its own, holds no sequence of
// four bytes, and its scalar values are the bytes that are not continuation bytes.
[[gnu::always_inline]] inline int simple_utf8_bytes(std::uint64_t w) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  if (!(w & kHigh)) return 8;
  static_assert(std::endian::native == std::endian::little);
  const std::uint64_t cont = w & ~(w << 1) & kHigh;              // 10xxxxxx
  const std::uint64_t lead2 = w & (w << 1) & ~(w << 2) & kHigh;  // 110xxxxx
  const std::uint64_t longer = w & (w << 1) & (w << 2) & kHigh;  // 111xxxxx
  // C0 and C1 would be overlong forms: a byte whose bits 7..1 are 1100000.
  const std::uint64_t v = (w ^ 0xC0C0C0C0C0C0C0C0ull) & 0xFEFEFEFEFEFEFEFEull;
  const bool has_c0_c1 = ((v - 0x0101010101010101ull) & ~v & kHigh) != 0;
  // Each continuation byte right after a lead byte.
  if (longer || has_c0_c1 || cont != (lead2 << 8)) return 0;
  return lead2 >> 56 ? 7 : 8;
}

// Continuation bytes among the first `n` (7 or 8) of a word.
[[gnu::always_inline]] inline std::size_t count_continuation_bytes(std::uint64_t w, int n) {
  std::uint64_t marks = (w & ~(w << 1) & 0x8080808080808080ull) >> 7;  // 10xxxxxx: one bit each
  if (n < 8) marks &= 0x00FFFFFFFFFFFFFFull;
  return static_cast<std::size_t>((marks * 0x0101010101010101ull) >> 56);
}

// Decodes one sequence; `valid` tells whether it was well formed (else the result is U+FFFD).
char32_t decode(std::string_view bytes, std::size_t& pos, bool& valid) {
  const auto b0 = static_cast<unsigned char>(bytes[pos]);
  // Two-byte sequences (Latin-1, Cyrillic, Greek, ...) first: the common case past ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF && pos + 1 < bytes.size()) {
    const auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
    if ((b1 & 0xC0) == 0x80) {
      pos += 2;
      valid = true;
      return (char32_t{b0} & 0x1F) << 6 | (b1 & 0x3F);
    }
  }
  const Lead lead = lead_of(b0);
  valid = false;
  ++pos;
  if (lead.length == 1) {
    valid = true;
    return b0;
  }
  if (lead.length == 0) return kReplacementChar;
  char32_t c = b0 & (0xFF >> (lead.length + 1));
  for (int k = 1; k < lead.length; ++k, ++pos) {
    if (pos >= bytes.size()) return kReplacementChar;
    const auto b = static_cast<unsigned char>(bytes[pos]);
    const unsigned char lo = k == 1 ? lead.lower : 0x80;
    const unsigned char hi = k == 1 ? lead.upper : 0xBF;
    if (b < lo || b > hi) return kReplacementChar;  // this byte starts the next sequence
    c = (c << 6) | (b & 0x3F);
  }
  valid = true;
  return c;
}

}  // namespace

char32_t next_code_point(std::string_view bytes, std::size_t& pos) {
  bool valid = false;
  return decode(bytes, pos, valid);
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  while (pos < n) {
    // Eight bytes at a time while they hold only ASCII and whole two-byte sequences: markup,
    // Latin and Cyrillic text.
    std::uint64_t word;
    int simple;
    while (pos + 8 <= n &&
           (std::memcpy(&word, p + pos, sizeof word), simple = simple_utf8_bytes(word)) > 0)
      pos += simple;
    if (pos >= n) break;
    const unsigned char b = p[pos];
    if (b < 0x80) {
      ++pos;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      if (pos + 1 >= n || (p[pos + 1] & 0xC0) != 0x80) return pos;
      pos += 2;
      continue;
    }
    const Lead lead = lead_of(b);
    if (lead.length == 0 || n - pos < static_cast<std::size_t>(lead.length)) return pos;
    if (p[pos + 1] < lead.lower || p[pos + 1] > lead.upper) return pos;
    for (int k = 2; k < lead.length; ++k)
      if ((p[pos + k] & 0xC0) != 0x80) return pos;
    pos += lead.length;
  }
  return n;
}

bool is_valid_utf8(std::string_view bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

std::u32string utf8_to_utf32(std::string_view text) {
  std::u32string out;
  // At most one character per byte; written in place, then cut to length.
  out.resize_and_overwrite(text.size(), [&](char32_t* chars, std::size_t) {
    std::size_t pos = 0, k = 0;
    while (pos < text.size()) {
      const auto b = static_cast<unsigned char>(text[pos]);
      if (b < 0x80) {
        chars[k++] = b;
        ++pos;
      } else {
        chars[k++] = next_code_point(text, pos);
      }
    }
    return k;
  });
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf32_to_utf8(std::u32string_view text) {
  std::string out;
  // At most four bytes per character; written in place, then cut to length.
  out.resize_and_overwrite(text.size() * 4, [&](char* bytes, std::size_t) {
    std::size_t k = 0;
    for (char32_t c : text) {
      if (c < 0x80) {
        bytes[k++] = static_cast<char>(c);
        continue;
      }
      if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
      if (c < 0x800) {
        bytes[k++] = static_cast<char>(0xC0 | (c >> 6));
      } else if (c < 0x10000) {
        bytes[k++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      } else {
        bytes[k++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[k++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      bytes[k++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return k;
  });
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(out, u);  // a lone surrogate turns into U+FFFD there
    }
  }
  return out;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::uint64_t word;
    int simple;
    while (pos + 8 <= text.size() && (std::memcpy(&word, text.data() + pos, sizeof word),
                                      simple = simple_utf8_bytes(word)) > 0) {
      n += simple - count_continuation_bytes(word, simple);
      pos += simple;
    }
    if (pos >= text.size()) break;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
    } else if (b >= 0xC2 && b <= 0xDF && pos + 1 < text.size() &&
               (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80) {
      pos += 2;
    } else {
      next_code_point(text, pos);
    }
    ++n;
  }
  return n;
}

std::size_t count_utf16_units(std::string_view text) {
  return utf16_offset(text, text.size());
}

std::size_t utf16_offset(std::string_view text, std::size_t byte_offset) {
  if (byte_offset > text.size()) byte_offset = text.size();
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < byte_offset) {
    // Such words hold no four-byte sequence, so each character is one unit.
    std::uint64_t word;
    int simple;
    while (pos + 8 <= byte_offset && (std::memcpy(&word, text.data() + pos, sizeof word),
                                      simple = simple_utf8_bytes(word)) > 0) {
      n += simple - count_continuation_bytes(word, simple);
      pos += simple;
    }
    if (pos >= byte_offset) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      ++n;
      continue;
    }
    const char32_t c = next_code_point(text, pos);
    n += c >= 0x10000 ? 2 : 1;
  }
  return n;
}

}  // namespace zelt
