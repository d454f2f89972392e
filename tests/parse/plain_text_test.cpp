#include "parse/plain_text.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

std::string times(std::string_view piece, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += piece;
  return out;
}

std::vector<std::string> texts(const DocBlocks& d) {
  std::vector<std::string> out;
  for (const Block& b : d.blocks) out.push_back(b.text);
  return out;
}

TEST(PlainText, EmptyOrBlankTextGivesDefaultTitleAndNothingElse) {
  for (std::string_view text : {"", "\n \n\r\n  "}) {
    DocBlocks d = parse_plain_text(text, "fallback");
    EXPECT_EQ(d.title, "fallback");
    EXPECT_TRUE(d.blocks.empty());
    EXPECT_TRUE(d.toc.empty());
    EXPECT_TRUE(d.author.empty());
  }
}

TEST(PlainText, LineModeHeadingThenJoinedBody) {
  DocBlocks d = parse_plain_text("Глава 1\nпервая строка текста\nвторая строка текста", "x");
  EXPECT_EQ(d.title, "Глава 1");
  ASSERT_EQ(d.toc.size(), 1u);
  EXPECT_EQ(d.toc[0].title, "Глава 1");
  EXPECT_EQ(d.toc[0].level, 1);
  EXPECT_EQ(d.toc[0].block, 0u);
  EXPECT_EQ(texts(d),
            (std::vector<std::string>{"Глава 1", "первая строка текста вторая строка текста"}));
  EXPECT_EQ(d.blocks[0].kind, BlockKind::Paragraph);
}

TEST(PlainText, LineModeJoinsBelowSixHundredCharacters) {
  // 299 + 1 + 299 = 599 characters stay one block; the next line would reach 600 or more.
  std::string a(299, 'a'), b(299, 'b'), c(10, 'c');
  DocBlocks d = parse_plain_text(a + "\n" + b + "\n" + c, "t");
  ASSERT_EQ(d.blocks.size(), 2u);
  EXPECT_EQ(d.blocks[0].text, a + " " + b);
  EXPECT_EQ(d.blocks[1].text, c);

  // Cyrillic counts characters, not bytes: 300 + 1 + 298 = 599.
  std::string cyr;
  for (int i = 0; i < 300; ++i) cyr += "ж";
  d = parse_plain_text(cyr + "\n" + std::string(298, 'x'), "t");
  EXPECT_EQ(d.blocks.size(), 1u);

  // The joining space is not counted: 299 + 300 joins (a block of 600 characters with the
  // space), 299 + 301 reaches 600 and starts the next block.
  d = parse_plain_text(a + "\n" + std::string(300, 'b'), "t");
  EXPECT_EQ(texts(d), (std::vector<std::string>{a + " " + std::string(300, 'b')}));
  d = parse_plain_text(a + "\n" + std::string(301, 'b'), "t");
  EXPECT_EQ(texts(d), (std::vector<std::string>{a, std::string(301, 'b')}));
}

TEST(PlainText, LineModeHeadingClosesThePendingParagraph) {
  DocBlocks d = parse_plain_text("first line\nsecond line\n2. Второе\nafter it", "t");
  EXPECT_EQ(texts(d),
            (std::vector<std::string>{"first line second line", "2. Второе", "after it"}));
  ASSERT_EQ(d.toc.size(), 1u);
  EXPECT_EQ(d.toc[0].block, 1u);
  EXPECT_EQ(d.title, "first line");
}

TEST(PlainText, BlankLineModeJoinsPieceLinesAndIgnoresSpaceOnlyLines) {
  DocBlocks d = parse_plain_text("one\n  two  \n   \nthree\n\nfour", "t");
  EXPECT_EQ(texts(d), (std::vector<std::string>{"one two three", "four"}));
}

TEST(PlainText, CarriageReturnsAreLineEnds) {
  DocBlocks lf = parse_plain_text("first para\n\nsecond\nline", "t");
  EXPECT_EQ(texts(lf), (std::vector<std::string>{"first para", "second line"}));
  for (std::string_view text : {"first para\r\rsecond\rline", "first para\r\n\r\nsecond\r\nline",
                                "first para\r\r\nsecond\nline"})
    EXPECT_EQ(texts(parse_plain_text(text, "t")), texts(lf)) << text;
}

TEST(PlainText, HeadingLineTable) {
  struct Case {
    std::string line;
    bool heading;
  };
  const Case cases[] = {
      {"1. Введение", true},
      {"2) Methods", true},
      {"1. введение", false},
      {"2024 год", false},
      {"IV. Итоги", true},
      {"XII Результаты", true},
      {"XIV.", false},
      {"I think so", true},
      {"ГЛАВА ПЕРВАЯ", true},
      {"Разделение труда", true},
      {"Chapters", true},
      {"Part", false},
      {"Part two", true},
      {"Section 3", true},
      {"Sectional view", false},
      {"3 . Éclair", true},
      {"12)", false},
      {"Обычная строка", false},
      // The length limits: the whole line for heading words, the rest after the number.
      {"Глава " + times("ж", 84), true},
      {"Глава " + times("ж", 85), false},
      {"12. Ж" + times("ж", 89), true},
      {"12. Ж" + times("ж", 90), false},
      {"XII. " + times("ж", 90), true},
      {"XII. " + times("ж", 91), false},
      // A capital has the Uppercase property, not only the upper-case letter category.
      {"1. \u2163 том", true},          // Roman numeral four
      {"1. \u24B6 пункт", true},        // circled A
      {"1. \u01C5 title case", false},  // title case is not Uppercase
      {"1. \u00DF", false},
      {"X-ray vision", false},
      {"V.I.P. guests", false},  // the run of I, V, X and "." must be followed by a space
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_heading_line(c.line), c.heading) << c.line;
}

TEST(PlainText, TitleSkipsLongAndNumericParagraphs) {
  std::string long_first(120, 'a');
  DocBlocks d =
      parse_plain_text(long_first + "\n\n2023\n\n- 12 -\n\nEnds with dot.\n\nThe Title", "t");
  EXPECT_EQ(d.title, "The Title");
  d = parse_plain_text("— 12 —\n\nbody", "t");
  EXPECT_EQ(d.title, "— 12 —");  // only hyphen-minus is excluded, not dashes

  // The limit counts characters: 100 Cyrillic letters (200 bytes) can be the title, 101 not.
  d = parse_plain_text(times("ж", 100) + "\n\nnext", "t");
  EXPECT_EQ(d.title, times("ж", 100));
  d = parse_plain_text(times("ж", 101) + "\n\nnext", "t");
  EXPECT_EQ(d.title, "next");
}

TEST(PlainText, PrivateUseBecomesBullet) {
  DocBlocks d = parse_plain_text("\xEF\x80\xA0 item one\n\nnext", "t");  // U+F020
  ASSERT_FALSE(d.blocks.empty());
  EXPECT_EQ(d.blocks[0].text, "• item one");
  // Both ends of the private use area, and nothing past it.
  d = parse_plain_text("\uE000a\n\n\uF8FFb\n\n\uF900c", "t");
  EXPECT_EQ(texts(d), (std::vector<std::string>{"•a", "•b", "\uF900c"}));
}

}  // namespace
}  // namespace zelt
