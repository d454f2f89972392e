#include "util/unicode.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                     U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'\u200B', U'\uFEFF', U'\u0000', U'\u0008', U'\u001F', U'a', U'\u180E'})
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
}

TEST(UnicodeProperties, LettersCapitalsNumbers) {
  EXPECT_TRUE(is_alphabetic(U'я'));
  EXPECT_TRUE(is_alphabetic(U'Ж'));
  EXPECT_FALSE(is_alphabetic(U'5'));
  EXPECT_FALSE(is_alphabetic(U'.'));
  EXPECT_TRUE(is_uppercase(U'Ж'));
  EXPECT_TRUE(is_uppercase(U'\u24B6'));  // circled A: Uppercase but not a letter category
  EXPECT_FALSE(is_uppercase(U'ж'));
  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_TRUE(is_numeric(U'\u0663'));  // Arabic-Indic three (Nd)
  EXPECT_TRUE(is_numeric(U'\u2163'));  // Roman numeral four (Nl)
  EXPECT_TRUE(is_numeric(U'\u00BD'));  // one half (No)
  EXPECT_FALSE(is_numeric(U'x'));
}

TEST(UnicodeLower, FullLowerCasing) {
  EXPECT_EQ(to_lower("ABC def"), "abc def");
  EXPECT_EQ(to_lower("ВВЕДЕНИЕ"), "введение");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");                 // grows from one character to two
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma
  EXPECT_EQ(to_lower(""), "");
}

TEST(UnicodeTrim, RemovesOnlyWhiteSpace) {
  EXPECT_EQ(trim("\u00A0\t a b \u3000\n"), "a b");
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a \u2028"), "  a");
  EXPECT_EQ(trim("\u200Bx\u200B"), "\u200Bx\u200B");
  EXPECT_EQ(trim(" \r\n "), "");
  EXPECT_EQ(trim_end("\xFF "), "\xFF");  // a broken byte is not white space
}

}  // namespace
}  // namespace zelt
