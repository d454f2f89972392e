#include "pdf/line_traits.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pdf/line_text.hpp"
#include "pdf/text_chars.hpp"
#include "support/pdf_lines.hpp"

namespace zelt::pdf {
namespace {

// The traits a line is built with answer every text test as the text itself does, at every
// size: ASCII and not, white space around, capitals, numbering, addresses, the length limits.
TEST(LineTraits, AnswerAsTheText) {
  const std::string long_line(121, 'A');
  const char* texts[] = {
      "",
      "   ",
      "Plain body text that runs on.",
      "  CHAPTER ONE  ",
      "ГЛАВА ПЕРВАЯ",
      "\u00A0ГЛАВА\u00A0",
      "2.3 Methods",
      "2.3 see http://example.org/",
      "MAIL ME@HOST",
      "A B C",
      "• bullet item",
      "\u2014 dash item",
      "-5 degrees",
      "Большой заголовок",
      "Short",
      "x\xFFy BROKEN \xC3",
      long_line.c_str(),
  };
  for (const char* text : texts) {
    for (double size : {10.0, 20.0}) {
      PdfLine plain = test::pdf_line(text, 100.0, 72.0, size);
      PdfLine traced = plain;
      traced.traits = line_traits(traced.text);
      ASSERT_TRUE(traced.traits.known) << text;
      EXPECT_EQ(is_heading_candidate(traced, 10.0), is_heading_candidate(plain, 10.0)) << text;
      EXPECT_EQ(line_starts_with_bullet(traced), starts_with_bullet(text)) << text;
      EXPECT_EQ(line_chars(traced), char_count(text)) << text;
      const LetterCounts from_traits = line_letters(traced);
      const LetterCounts from_text = line_letters(plain);
      EXPECT_EQ(from_traits.letters, from_text.letters) << text;
      EXPECT_EQ(from_traits.capitals, from_text.capitals) << text;
    }
  }
  EXPECT_TRUE(is_heading_candidate(test::pdf_line("  CHAPTER ONE  ", 100.0), 12.0));
  EXPECT_FALSE(is_heading_candidate(test::pdf_line(long_line, 100.0, 72.0, 30.0), 12.0));
}

TEST(LineTraits, ATextTooLongForTheCountsIsLeftToTheText) {
  const std::string text(70000, 'a');
  EXPECT_FALSE(line_traits(text).known);
  PdfLine line = test::pdf_line(text, 100.0);
  line.traits = line_traits(line.text);
  EXPECT_EQ(line_chars(line), 70000u);
  EXPECT_EQ(line_letters(line).letters, 70000u);
}

}  // namespace
}  // namespace zelt::pdf
