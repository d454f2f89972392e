#include "pdf/text_chars.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zelt::pdf {

std::u32string to_chars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(s, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    std::uint8_t buffer[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, c);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

std::size_t char_count(std::string_view utf8) {
  // Every lead byte or invalid byte starts one character; continuation bytes that follow a
  // valid lead do not. Decoding is the simplest way to agree with to_chars exactly.
  return to_chars(utf8).size();
}

bool is_white(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_upper(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

bool is_lower(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::u32string_view trim_start(std::u32string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white(text[i])) ++i;
  return text.substr(i);
}

std::u32string_view trim_end(std::u32string_view text) {
  std::size_t n = text.size();
  while (n > 0 && is_white(text[n - 1])) --n;
  return text.substr(0, n);
}

std::u32string_view trim(std::u32string_view text) { return trim_end(trim_start(text)); }

std::u32string lower(std::u32string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text.data()), static_cast<std::int32_t>(text.size()));
  s.toLower(icu::Locale::getRoot());
  std::u32string out(static_cast<std::size_t>(s.countChar32()), U'\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = s.toUTF32(reinterpret_cast<UChar32*>(out.data()),
                                   static_cast<std::int32_t>(out.size()), status);
  out.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(n));
  return out;
}

std::vector<std::u32string_view> split_words(std::u32string_view text) {
  std::vector<std::u32string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_white(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_white(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::optional<double> mean_word_length(std::u32string_view text) {
  const auto words = split_words(text);
  if (words.empty()) return std::nullopt;
  std::size_t total = 0;
  for (auto w : words) total += w.size();
  return static_cast<double>(total) / static_cast<double>(words.size());
}

}  // namespace zelt::pdf
