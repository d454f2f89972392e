#include "util/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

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

bool is_caseless_letter(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_OTHER_LETTER;
}

bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_nonspacing_mark(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

char32_t latin_punctuation(char32_t c) {
  if (c < 0x80) return c;
  switch (c) {
    case U'\u3002':  // ideographic full stop
    case U'\uFF0E':  // fullwidth full stop
    case U'\uFF61':  // halfwidth ideographic full stop
    case U'\u0964':  // Devanagari danda
    case U'\u0965':  // double danda
    case U'\u06D4':  // Arabic full stop (Urdu)
    case U'\u0589':  // Armenian full stop
    case U'\u1362':  // Ethiopic full stop
      return U'.';
    case U'\u3001':  // ideographic comma
    case U'\uFF0C':  // fullwidth comma
    case U'\uFF64':  // halfwidth ideographic comma
    case U'\u060C':  // Arabic comma
    case U'\u055D':  // Armenian comma
    case U'\u1363':  // Ethiopic comma
      return U',';
    case U'\uFF01':
      return U'!';
    case U'\uFF1F':
    case U'\u061F':  // Arabic question mark
    case U'\u037E':  // Greek question mark
      return U'?';
    case U'\uFF1A':
      return U':';
    case U'\uFF1B':
    case U'\u061B':  // Arabic semicolon
      return U';';
    default:
      return c;
  }
}

bool written_without_spaces(char32_t c) {
  if (c < 0x0E00) return false;  // Thai, the first of those scripts, starts there
  const auto code = static_cast<UChar32>(c);
  const auto kind = u_getIntPropertyValue(code, UCHAR_LINE_BREAK);
  const auto width = u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH);
  if (kind != U_LB_IDEOGRAPHIC && kind != U_LB_CONDITIONAL_JAPANESE_STARTER &&
      kind != U_LB_COMPLEX_CONTEXT && width != U_EA_WIDE && width != U_EA_FULLWIDTH) {
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(code, &status) != USCRIPT_HANGUL;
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
