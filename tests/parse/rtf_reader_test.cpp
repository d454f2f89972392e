#include "parse/rtf_reader.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(RtfReader, ExtractionTable) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs24 Hello\par World})", "Hello\nWorld"},
      {R"({\rtf1{\*\generator Riched20 10.0;}Text})", "Text"},
      {R"({\rtf1{\info{\title Notes}}Body})", "Body"},
      {R"({\rtf1 \'e0})", "а"},                     // windows-1251 byte
      {R"({\rtf1 \u1055?})", "П?"},                 // replacement character kept
      {R"({\rtf1\fi-360 x})", "x"},                 // the minus belongs to the parameter
      {R"({\rtf1 a\~b\-c})", "a~b-c"},              // the symbol's character is read as text
      {R"({\rtf1\pard one\par two})", "one\ntwo"},  // pard is not par
      {R"({\rtf1 \ldblquote Hi\rdblquote })", "«Hi«"},
      {R"({\rtf1 \u1055\'cf})", "Рџ\xD0\x9F"},  // mixed: decoded as windows-1251 as a whole
      {R"({\rtf1 a\tab b\emdash c\endash d\lquote e\bullet})", "a b—c–d’e-"},
      {R"({\rtf1{\headerl Running}{\field{\fldinst HYPERLINK}{\fldrslt link}}after})", "after"},
      {"{\\rtf1 line\r\nbreak\\\nx}", "linebreakx"},
      {R"({\rtf1 \\ \{ \}})", "\\ { }"},
      {R"({\rtf1 \'zz ok})", " ok"},  // not hex: nothing, four characters passed
      {R"(}}{\rtf1 unbalanced {\b bold)", "unbalanced bold"},
      {R"(\u-3913 x)", "\xEF\x82\xB7x"},  // negative: the signed 16-bit form (U+F0B7)
      {R"({\rtf1 cut at end \)", "cut at end "},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_rtf_text(c.rtf), c.text) << c.rtf;
}

TEST(RtfReader, GoesThroughThePlainTextReader) {
  DocBlocks d = parse_rtf(R"({\rtf1{\info{\title Ignored}}Глава 1\par Текст\par})", "fallback");
  EXPECT_EQ(d.title, "Глава 1");
  ASSERT_EQ(d.toc.size(), 1u);
  EXPECT_TRUE(d.author.empty());
}

}  // namespace
}  // namespace zelt
