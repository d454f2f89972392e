#include "util/utf.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/random_text.hpp"

namespace zelt {
namespace {

TEST(Utf8Validation, StrictTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xD0\x9F\xD1\x80\xD0\xB8", true},  // Привет's first letters
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xEF\xBB\xBF"
       "a",
       true},                       // byte-order mark is valid UTF-8
      {"\xEF\xBF\xBD", true},       // U+FFFD itself
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF0\x9F\x98", false},      // truncated
      {"\x80", false},              // lone continuation
      {"\xFF", false},
      // Around the eight-byte ASCII stride and the two-byte shortcut.
      {"abcdefgh\xD0\x9F", true},
      {"abcdefgh\xD0", false},
      {"abcdefghijklmno\x80", false},
      {"\xD0\x9F\xD0", false},
      {"\xD0\xC0", false},
      {"\xC1\xBF", false},  // overlong U+007F
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

// The ASCII fast path reads several bytes at once: a bad byte must be seen at any offset of a
// run, whatever the run's alignment.
TEST(Utf8Validation, BadByteAtEveryOffsetOfAnAsciiRun) {
  const std::string run = "abcdefghijklmnopq";  // 17 bytes
  for (const char bad : {'\xFF', '\x80', '\xC0'}) {
    for (std::size_t at = 0; at < run.size(); ++at) {
      for (std::size_t lead = 0; lead < 8; ++lead) {
        std::string bytes = std::string(lead, 'x') + run;
        bytes[lead + at] = bad;
        EXPECT_FALSE(is_valid_utf8(bytes)) << "offset " << at << " after " << lead;
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(run));
}

TEST(Utf8Lossy, EachMaximalSubpartBecomesOneReplacement) {
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\uFFFD"
            "b");
  // A truncated 4-byte sequence is one maximal subpart, then the next character stays.
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"
                       "x"),
            "\uFFFD"
            "x");
  // The second byte out of range: the lead alone is replaced, the byte is looked at again.
  EXPECT_EQ(utf8_lossy("\xE0\x80\xAF"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(utf8_lossy("\xEF\xBB\xBF\xFF"), "\uFEFF\uFFFD");
}

TEST(UtfConversion, RoundTripsThroughUtf16AndUtf32) {
  const std::string text = "a\u00E9\u044F\u20AC\U0001F600z";
  const std::u16string u16 = utf8_to_utf16(text);
  EXPECT_EQ(u16.size(), 7u);  // the emoji takes a surrogate pair
  EXPECT_EQ(u16[4], 0xD83D);
  EXPECT_EQ(u16[5], 0xDE00);
  EXPECT_EQ(utf16_to_utf8(u16), text);
  const std::u32string u32 = utf8_to_utf32(text);
  EXPECT_EQ(u32.size(), 6u);
  EXPECT_EQ(u32[4], U'\U0001F600');
  EXPECT_EQ(utf32_to_utf8(u32), text);
}

TEST(UtfConversion, UnpairedSurrogatesAndBadScalarsBecomeReplacement) {
  EXPECT_EQ(utf16_to_utf8(u"a\xD800"
                          "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(utf16_to_utf8(u"\xDC00\xD800"), "\uFFFD\uFFFD");
  std::u32string bad = U"x";
  bad.push_back(0xD800);
  bad.push_back(0x110000);
  EXPECT_EQ(utf32_to_utf8(bad), "x\uFFFD\uFFFD");
}

TEST(UtfCounting, ScalarsUnitsAndOffsets) {
  const std::string text = "ab\U0001F600\u044Fc";  // a b 😀 я c
  EXPECT_EQ(count_scalars(text), 5u);
  EXPECT_EQ(count_utf16_units(text), 6u);
  EXPECT_EQ(utf16_offset(text, 0), 0u);
  EXPECT_EQ(utf16_offset(text, 2), 2u);
  EXPECT_EQ(utf16_offset(text, 6), 4u);    // after the emoji (4 bytes, 2 units)
  EXPECT_EQ(utf16_offset(text, 8), 5u);    // after я (2 bytes, 1 unit)
  EXPECT_EQ(utf16_offset(text, 100), 6u);  // clamped
  EXPECT_EQ(count_scalars(""), 0u);
}

// The definitions, one character at a time.
std::size_t scalars_by_decoding(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) next_code_point(s, pos);
  return n;
}

std::size_t units_by_decoding(std::string_view s, std::size_t byte_offset) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < byte_offset;) n += next_code_point(s, pos) >= 0x10000 ? 2 : 1;
  return n;
}

std::size_t valid_prefix_by_decoding(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    if (next_code_point(s, pos) == kReplacementChar && s.substr(start, pos - start) != "\uFFFD")
      return start;
  }
  return s.size();
}

TEST(UtfCounting, EightBytesAtATimeMatchDecodingOneByOne) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = test::random_text(rng, rng() % 40);
    // Every alignment of the text against the eight-byte words.
    for (std::size_t shift = 0; shift < 8 && shift <= text.size(); ++shift) {
      const std::string_view v = std::string_view(text).substr(shift);
      const std::size_t cut = rng() % (v.size() + 1);
      ASSERT_EQ(count_scalars(v), scalars_by_decoding(v)) << text;
      ASSERT_EQ(valid_utf8_prefix(v), valid_prefix_by_decoding(v)) << text;
      ASSERT_EQ(is_valid_utf8(v), valid_prefix_by_decoding(v) == v.size()) << text;
      ASSERT_EQ(utf16_offset(v, cut), units_by_decoding(v, cut)) << text << " at " << cut;
    }
  }
}

TEST(UtfCounting, ValidPrefixStopsAtTheFirstBrokenSequence) {
  EXPECT_EQ(valid_utf8_prefix(""), 0u);
  EXPECT_EQ(valid_utf8_prefix("abcdefghij"), 10u);
  EXPECT_EQ(valid_utf8_prefix("ёжик ёжик\xD0"), 17u);  // a lead byte cut off at the end
  EXPECT_EQ(valid_utf8_prefix("жжжж\xC0\xAFжж"), 8u);  // an overlong form
  EXPECT_EQ(valid_utf8_prefix("\x80"), 0u);
}

}  // namespace
}  // namespace zelt
