/*
 * Tests byte-to-text decoding, Unicode white-space collapsing and control-character removal. The
 * case table fixes the order decode_text tries. A UTF-16 byte-order mark comes first; then UTF-8,
 * with or without its mark; otherwise windows-1251. NULs and control characters are dropped
 * afterwards. Two plain reference functions go one code point at a time, and random texts check
 * the library against them. A last test checks that an owned string decodes as a view does.
 */
#include "parse/decode.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/random_text.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

TEST(DecodeText, FixedOrderOfTests) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // With a UTF-16 mark, a lone last byte or an unpaired surrogate becomes U+FFFD. A UTF-8 mark
  // keeps broken bytes as replacements, with no fallback. Without a mark, invalid UTF-8 such as
  // the overlong pair is read as windows-1251.
  const Case cases[] = {
      {"empty", "", ""},
      {"bare UTF-16LE mark", "\xFF\xFE", ""},
      {"bare UTF-16BE mark", "\xFE\xFF", ""},
      {"UTF-16LE", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"UTF-16BE", std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {"UTF-16LE lone last byte", std::string("\xFF\xFEh\0i", 5), "h\uFFFD"},
      {"UTF-16LE unpaired surrogate",
       std::string("\xFF\xFE\x00\xD8"
                   "a\0",
                   6),
       "\uFFFD"
       "a"},
      {"UTF-16LE pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\U0001F600"},
      {"windows-1251 word", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"windows-1251 FF", "\xFF", "я"},
      {"windows-1251 0x98 is a control, dropped", "a\x98z", "az"},
      {"windows-1251 punctuation", "\x85\x96\xB9", "\u2026\u2013\u2116"},
      {"UTF-8 as it is", "Привет", "Привет"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBFok", "ok"},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", ""},
      {"UTF-8 mark, then broken", "\xEF\xBB\xBF\xFF", "\uFFFD"},
      {"UTF-8 mark, broken in the middle", "\xEF\xBB\xBF\xD0\x9F\xD0x", "П\uFFFDx"},
      {"one byte is no mark", "A", "A"},
      {"UTF-16 without mark: its NULs dropped", std::string("h\0i\0", 4), "hi"},
      {"controls dropped, blanks and line ends kept", "a\x01\x1B\x7F\tb\r\n\v\fc", "a\tb\r\n\v\fc"},
      {"C1 controls dropped but NEL", "a\u0080\u009F\u0085\u00A0b", "a\u0085\u00A0b"},
      {"UTF-16 NULs and controls dropped", std::string("\xFF\xFE\0\0h\0\x07\0", 8), "h"},
      {"overlong UTF-8 falls to windows-1251", "\xC0\xAF", "\u0410\u0407"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), c.text) << c.name;
}

TEST(CollapseWhitespace, UnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Runs of Unicode white space, the no-break and ideographic spaces and CR LF included, become
  // one space, and the ends are trimmed. A zero-width space and U+FEFF are kept.
  const Case cases[] = {
      {" \t\r\n\u3000\u00A0 ", ""},
      {"a\u00A0b\u3000c\u2028d", "a b c d"},
      {"a\u200Bb", "a\u200Bb"},  // zero width space is not white space
      {"a\r\n\r\nb", "a b"},
      {"\u2003 lead and trail \u205F", "lead and trail"},
      {"x\uFEFF y", "x\uFEFF y"},
      {"a\x01"
       "b",
       "a\x01"
       "b"},
      {"bad\xFF  bytes", "bad\xFF bytes"},  // broken bytes are copied, never grown
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_whitespace(c.in), c.out) << c.in;
}

// White space collapsed one character at a time, the plain way.
std::string collapse_by_characters(std::string_view text) {
  text = trim(text);
  std::string out;
  bool space = false;
  // A white-space code point only sets the flag. The next other one writes a single space, then
  // its own bytes copied from start to pos, so broken bytes pass through unchanged.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_white_space(next_code_point(text, pos))) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string without_controls_by_characters(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    const bool blank = c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r';
    // Tab, line feed, VT, FF and CR are kept. The other C0 codes, DEL and the C1 range are
    // dropped, except NEL 0x85.
    const bool control = (c < 0x20 && !blank) || (c >= 0x7F && c <= 0x9F && c != 0x85);
    if (!control) out.append(text.substr(start, pos - start));
  }
  return out;
}

TEST(CollapseWhitespace, WordAtATimeMatchesCharacterByCharacter) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = test::random_text(rng, rng() % 60);
    ASSERT_EQ(collapse_whitespace(text), collapse_by_characters(text)) << text;
  }
}

TEST(DecodeText, ControlCharactersDropLikeCharacterByCharacter) {
  std::mt19937 rng(12);
  for (int round = 0; round < 3000; ++round) {
    std::string text = test::random_text(rng, rng() % 60, false);
    const std::string expected = without_controls_by_characters(text);
    // drop_control_chars edits the text in place and returns true only when it removed something.
    EXPECT_EQ(drop_control_chars(text), expected != text);
    ASSERT_EQ(text, expected);
  }
}

TEST(DecodeText, OwnBufferGivesWhatACopyGives) {
  std::mt19937 rng(13);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = test::random_text(rng, rng() % 40);
    // Round 0 gets both marks, the UTF-16 one outermost, so mixed prefixes are covered too.
    if (round % 5 == 0) bytes.insert(0, "\xEF\xBB\xBF");
    if (round % 7 == 0) bytes.insert(0, "\xFF\xFE");
    const std::string copied = decode_text(std::string_view(bytes));
    ASSERT_EQ(decode_text(std::string(bytes)), copied) << bytes;
  }
}

}  // namespace
}  // namespace zelt
