#include "parse/plain_text.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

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
}

TEST(PlainText, BlankLineModeJoinsPieceLinesAndIgnoresSpaceOnlyLines) {
  DocBlocks d = parse_plain_text("one\n  two  \n   \nthree\n\nfour", "t");
  EXPECT_EQ(texts(d), (std::vector<std::string>{"one two three", "four"}));
}

TEST(PlainText, CarriageReturnsAreLineEnds) {
  DocBlocks cr = parse_plain_text("first para\r\rsecond\rline", "t");
  DocBlocks lf = parse_plain_text("first para\n\nsecond\nline", "t");
  EXPECT_EQ(texts(cr), texts(lf));
  EXPECT_EQ(texts(cr), (std::vector<std::string>{"first para", "second line"}));
}

TEST(PlainText, HeadingLineTable) {
  struct Case {
    const char* line;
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
}

TEST(PlainText, PrivateUseBecomesBullet) {
  DocBlocks d = parse_plain_text("\xEF\x80\xA0 item one\n\nnext", "t");  // U+F020
  ASSERT_FALSE(d.blocks.empty());
  EXPECT_EQ(d.blocks[0].text, "• item one");
}

}  // namespace
}  // namespace zelt
