#pragma once
// UTF-8 text and its UTF-16 / UTF-32 forms. Text inside the program is UTF-8; the page counts
// UTF-16 units, and lengths we compare count Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);
// The length of the longest valid UTF-8 prefix: the offset of the first byte that starts no
// valid sequence, or the size when there is none.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Decodes the scalar value at `pos` and advances `pos` past it. An invalid sequence gives
// U+FFFD and advances past its maximal subpart (the WHATWG rule), so every byte is consumed.
// `pos` must be below bytes.size().
char32_t next_code_point(std::string_view bytes, std::size_t& pos);

// Writes the UTF-8 form of `c` (one to four bytes) at `dest` and returns its length; a surrogate
// or a value above U+10FFFF becomes U+FFFD.
inline std::size_t write_utf8(char* dest, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  if (c < 0x80) {
    dest[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    dest[0] = static_cast<char>(0xC0 | (c >> 6));
    dest[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    dest[0] = static_cast<char>(0xE0 | (c >> 12));
    dest[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    dest[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  dest[0] = static_cast<char>(0xF0 | (c >> 18));
  dest[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  dest[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  dest[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Appends the UTF-8 form of `c`, as write_utf8 writes it.
inline void append_utf8(std::string& out, char32_t c) {
  // One append of the whole sequence: pushing byte by byte costs a call and a check each.
  char bytes[4];
  out.append(bytes, write_utf8(bytes, c));
}

// Lossy UTF-8: valid input is copied, each invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

std::u32string utf8_to_utf32(std::string_view text);
std::u16string utf8_to_utf16(std::string_view text);
std::string utf32_to_utf8(std::u32string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Counts over valid UTF-8 (an invalid sequence counts as the one U+FFFD it decodes to).
std::size_t count_scalars(std::string_view text);
std::size_t count_utf16_units(std::string_view text);

// The UTF-16 offset of the byte offset `byte_offset` (clamped to the text's size); a byte
// offset inside a sequence counts the characters that start before it.
std::size_t utf16_offset(std::string_view text, std::size_t byte_offset);

}  // namespace zelt
