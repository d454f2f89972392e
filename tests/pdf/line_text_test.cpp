#include "pdf/line_text.hpp"

#include <gtest/gtest.h>

#include "support/pdf_lines.hpp"

namespace zelt::pdf {
namespace {

TEST(StartsWithBullet, MarksAndDashesFollowedByASpace) {
  const struct {
    const char* text;
    bool bullet;
  } cases[] = {
      {"• one", true},      {"  •one", true},     {"- two", true}, {"\u2212 two", true},
      {"\u2013 two", true}, {"\u2014 two", true}, {"-5", false},   {"\u2014", false},
      {"-\ttwo", false},    {"one - two", false}, {"", false},     {"* star", false},
  };
  for (const auto& c : cases) EXPECT_EQ(starts_with_bullet(c.text), c.bullet) << c.text;
}

TEST(UpperCaseRatio, CountsLettersOnly) {
  EXPECT_DOUBLE_EQ(upper_case_ratio("ГЛАВА 1. ОБЩИЕ"), 1.0);
  EXPECT_DOUBLE_EQ(upper_case_ratio("Abcd"), 0.25);
  EXPECT_DOUBLE_EQ(upper_case_ratio("12 - 34"), 0.0);
  EXPECT_DOUBLE_EQ(upper_case_ratio(""), 0.0);
  EXPECT_DOUBLE_EQ(upper_case_ratio("ÀÉ ü"), 2.0 / 3.0);
}

TEST(NumberedHeadingLevel, GroupsOfDigitsThenALetter) {
  const struct {
    const char* text;
    std::optional<int> level;
  } cases[] = {
      {"1.2 Methods", 2},
      {"  1.2.3. Results", 3},
      {"3.1.2.4 x", 4},
      {"123.456 Big groups", 2},
      {"2.1Постановка", 2},
      {"1. Introduction", std::nullopt},
      {"1 Introduction", std::nullopt},
      {"1.2.3.4.5 Text", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2. ", std::nullopt},
      {"1.2) Text", std::nullopt},
      {"1234.5 Text", std::nullopt},  // a fourth digit ends the reading
      {"1.2345 Text", std::nullopt},
      {".1.2 Text", std::nullopt},
      {"1..2 Text", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_heading_level(c.text), c.level) << c.text;
}

TEST(LooksLikeUrl, AddressesAndLongTokens) {
  const struct {
    const char* text;
    bool url;
  } cases[] = {
      {"50% more", true},
      {"see HTTPS://x", true},
      {"mail me@host", true},
      {"a 12345678901234567890123 token", true},  // 23 characters
      {"a 1234567890123456789012 token", false},  // 22
      {"абвгдеёжзийклмнопрстуфх", true},          // 23 Cyrillic letters, not 23 bytes
      {"plain words", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_url(c.text), c.url) << c.text;
}

TEST(IsHeadingCandidate, Rules) {
  using test::pdf_line;
  std::string long_caps;  // 121 characters of words in capitals
  while (long_caps.size() < 121) long_caps += "ABCDEF ";
  long_caps.resize(121);
  const struct {
    PdfLine line;
    bool candidate;
  } cases[] = {
      {pdf_line("2.1 methods and data", 0), true},
      {pdf_line("Large line", 0, 72, 14.64), true},  // 1.22 x 12
      {pdf_line("Large line", 0, 72, 14.6), false},
      {pdf_line("ГЛАВА ПЕРВАЯ", 0), true},
      {pdf_line("A B C", 0), false},  // mean word length 1
      {pdf_line("AB CDE", 0), true},  // 2.5
      {pdf_line("  ", 0), false},
      {pdf_line(long_caps, 0), false},
      {pdf_line(long_caps.substr(1), 0), true},
      {pdf_line("HTTP://EXAMPLE.COM", 0, 72, 20), false},
      {pdf_line("Body text here", 0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_heading_candidate(c.line, 12.0), c.candidate) << c.line.text;
  }

  // Code: a typewriter line passes only by its size, code punctuation keeps capitals out.
  PdfLine mono = pdf_line("BEGIN", 0);
  mono.monospaced = true;
  EXPECT_FALSE(is_heading_candidate(mono, 12.0));
  mono.size = 14.64;
  EXPECT_TRUE(is_heading_candidate(mono, 12.0));
  EXPECT_FALSE(is_heading_candidate(pdf_line("• INTEGER;", 0), 12.0));
  EXPECT_FALSE(is_heading_candidate(pdf_line("TAGS ::=", 0), 12.0));
  EXPECT_TRUE(is_heading_candidate(pdf_line("2.1 The foo() call", 0), 12.0));
}

TEST(JoinLine, HyphenationAndSpaces) {
  const struct {
    const char* paragraph;
    const char* line;
    const char* joined;
  } cases[] = {
      {"Мы будем рассмат-", "ривать", "Мы будем рассматривать"},
      {"See-", "Also", "See- Also"},
      {"научно-", "технический", "научно-технический"},
      {"photo-", "graphic", "photo-graphic"},  // a Latin o keeps the hyphen too
      {"socio-", "economic", "socio-economic"},
      {"по-", "моему", "помоему"},  // the stem has fewer than 5 letters
      // Only the letters of the stem's own last word count, not the text before it.
      {"Это по-", "моему", "Это помоему"},
      {"type of po-", "lariton", "type of polariton"},
      {"a reso-", "nant cavity", "a resonant cavity"},
      {"(delo-", "calizing)", "(delocalizing)"},
      {"a word of many letters in o-", "range", "a word of many letters in orange"},
      // A word with a hyphen of its own was broken at one of its hyphens.
      {"use --gen-", "suppressions=yes", "use --gen-suppressions=yes"},
      {"a (non-", "file-backed) map", "a (non-file-backed) map"},
      {"state-of-", "the-art", "state-of-the-art"},
      {"word  ", "  next", "word next"},
      {"word -", "next", "word next"},  // a dash at the end goes like a hyphen
      {"word-", "  ", "word- "},
      {"end-", "5 items", "end- 5 items"},
      // A range of numbers broken at its hyphen, in any script's text.
      {"the years 1909-", "2009 saw", "the years 1909-2009 saw"},
      {"من سنوات 1909-", "2009 التي", "من سنوات 1909-2009 التي"},
      // The halves of a word in capitals join as small ones do; a capitalised word after a
      // word, or one capital alone, is no half.
      {"the OCTET SE-", "QUENCE.", "the OCTET SEQUENCE."},
      {"If an element is OP-", "TIONAL and", "If an element is OPTIONAL and"},
      {"the ТЕКСТОВ-", "ЫЙ", "the ТЕКСТОВЫЙ"},
      {"CC-BY-", "SA licence", "CC-BY-SA licence"},
      {"НАУЧНО-", "ТЕХНИЧЕСКИЙ", "НАУЧНО-ТЕХНИЧЕСКИЙ"},
      {"PHOTO-", "GRAPHIC", "PHOTO-GRAPHIC"},
      {"See-", "ALSO", "See- ALSO"},
      {"SE-", "Quence", "SE- Quence"},
      {"TYPE-", "A cells", "TYPE- A cells"},
      // Scripts written without spaces meet without one, also past a quote or a bracket of
      // Latin text.
      {"Debian はその", "ディストリビューション", "Debian はそのディストリビューション"},
      {"的灯塔看守人每天", "傍晚登上塔楼", "的灯塔看守人每天傍晚登上塔楼"},
      {"燃えている。", "「次に」港の", "燃えている。「次に」港の"},
      {"他说：", "“你好”", "他说：“你好”"},
      {"รู้จักซีดีรอม", "นี้", "รู้จักซีดีรอมนี้"},
      {"ຂໍ້ມູນກ່ຽວ", "ກັບ", "ຂໍ້ມູນກ່ຽວກັບ"},
      {"ព័ត៌មាន", "អំពី", "ព័ត៌មានអំពី"},
      {"ရုံးကို", "သွားမယ်", "ရုံးကိုသွားမယ်"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_line(c.paragraph, c.line), c.joined) << c.paragraph << " + " << c.line;
  }
}

TEST(ContinuesSplitWord, ALetterAndAHyphenThenTheRestOfTheWord) {
  const struct {
    const char* before;
    const char* line;
    bool continues;
  } cases[] = {
      {"the OCTET SE-", "QUENCE.", true},
      {"Мы будем рассмат-  ", "  ривать", true},
      {"type of po-", "lariton", true},
      {"OCTET SE-", "Quence", false},      // a capitalised word
      {"See-", "ALSO", false},             // a small letter before the hyphen
      {"OCTET SE-", "Q", false},           // one capital alone
      {"the end -", "ЗАКЛЮЧЕНИЕ", false},  // a dash standing alone
      {"the end -", "and on", false},
      {"x86-", "based", false},  // a digit before the hyphen
      {"-", "word", false},
      {"OCTET SE-", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(continues_split_word(c.before, c.line), c.continues) << c.before << " + " << c.line;
  }
}

}  // namespace
}  // namespace zelt::pdf
