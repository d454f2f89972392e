#include "pdf/text_chars.hpp"

#include <unicode/uchar.h>

#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

std::u32string to_chars(std::string_view utf8) {
  return utf8_to_utf32(utf8);
}

std::string to_utf8(std::u32string_view chars) {
  return utf32_to_utf8(chars);
}

std::size_t char_count(std::string_view utf8) {
  return count_scalars(utf8);
}

bool is_white(char32_t c) {
  return is_white_space(c);
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c >= 0xAA && is_alphabetic(c);
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';  // the property's ASCII members, without a lookup
  return is_uppercase(c);
}

bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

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

std::u32string_view trim(std::u32string_view text) {
  return trim_end(trim_start(text));
}

std::u32string lower(std::u32string_view text) {
  return utf8_to_utf32(to_lower(utf32_to_utf8(text)));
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

char32_t char_before(std::string_view utf8, std::size_t& end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t pos = start;
  const char32_t c = next_code_point(utf8, pos);
  end = start;
  return c;
}

std::optional<double> mean_word_length(std::u32string_view text) {
  const auto words = split_words(text);
  if (words.empty()) return std::nullopt;
  std::size_t total = 0;
  for (auto w : words) total += w.size();
  return static_cast<double>(total) / static_cast<double>(words.size());
}

}  // namespace zelt::pdf
