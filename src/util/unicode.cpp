#include "util/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/utf.hpp"

namespace zelt {

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  // White_Space has only U+0085 and U+00A0 below U+1680 and nothing above U+3000: letters of
  // most scripts are answered without a property lookup.
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  if (c > 0x3000) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_uppercase(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_nonspacing_mark(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  std::string out;
  if (ascii) {
    out.assign(text);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  // The root locale gives the language-neutral mappings (no Turkish or Lithuanian rules).
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

std::string_view trim_matching(std::string_view text, bool (*drop)(char32_t)) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!drop(next_code_point(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Back to the lead byte of the last sequence (at most three continuation bytes).
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
      --lead;
    std::size_t pos = lead;
    const char32_t c = next_code_point(text, pos);
    if (pos != end || !drop(c)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

std::string_view trim(std::string_view text) {
  return trim_matching(text, is_white_space);
}

std::string_view trim_start(std::string_view text) {
  const std::string_view t = trim(text);
  return t.empty() ? t : text.substr(static_cast<std::size_t>(t.data() - text.data()));
}

std::string_view trim_end(std::string_view text) {
  const std::string_view t = trim(text);
  return text.substr(0,
                     t.empty() ? 0 : static_cast<std::size_t>(t.data() - text.data()) + t.size());
}

}  // namespace zelt
