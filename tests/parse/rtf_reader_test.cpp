#include "parse/rtf_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parse/decode.hpp"
#include "support/temp_dir.hpp"

namespace zelt {
namespace {

TEST(RtfReader, ExtractionTable) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs24 Hello\par World})", "Hello\n\nWorld"},
      {R"({\rtf1{\*\generator Riched20 10.0;}Text})", "Text"},
      {R"({\rtf1{\info{\title Notes}}Body})", "Body"},
      {R"({\rtf1 \'e0})", "а"},                    // windows-1251 byte
      {R"({\rtf1 \u1055?})", "П"},                 // its stand-in for older readers skipped
      {R"({\rtf1\uc2 \u1055\'cf\'cf x})", "П x"},  // \uc sets how many stand-ins follow
      {R"({\rtf1\uc0 \u1055 x})", "Пx"},
      {R"({\rtf1 {\uc2 \u1055??}\u1055?})", "П\xD0\x9F"},  // \uc holds for its group only
      {R"({\rtf1 \u1055{\b x}})", "Пx"},                   // a brace ends the stand-ins
      {R"({\rtf1\fi-360 x})", "x"},                        // the minus belongs to the parameter
      {R"({\rtf1 a\~b\-c\_d\:e})", "a bc-de"},  // non-breaking space, optional and hard hyphen
      {R"({\rtf1\pard one\par two})", "one\n\ntwo"},  // pard is not par
      {R"({\rtf1 a\line b\cell c\row d\page e})", "a\nb c\n\nd\n\ne"},
      {R"({\rtf1 \ldblquote Hi\rdblquote })", "«Hi«"},
      {R"({\rtf1 \u1055\'cf \'cf})", "П \xD0\x9F"},  // the escaped byte alone is windows-1251
      // A declared code page decodes escaped bytes, and they join the \u characters.
      {R"({\rtf1\ansi\ansicpg1252 caf\'e9 \u8220\'93x\u8221\'94})", "café “x”"},
      {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8 \u1055?})", "При П"},
      {R"({\rtf1 a\tab b\emdash c\endash d\lquote e\bullet})", "a b—c–d’e-"},
      // A field gives its shown result, not its instruction.
      {R"({\rtf1{\headerl Running}{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}} after})",
       "link after"},
      {R"({\rtf1{\field{\fldinst {PAGE}}{\fldrslt 7}}})", "7"},
      {"{\\rtf1 line\r\nbreak\\\nx}", "linebreakx"},
      {R"({\rtf1 \\ \{ \}})", "\\ { }"},
      {R"({\rtf1 \'zz ok})", " ok"},  // not hex: nothing, four characters passed
      {R"(}}{\rtf1 unbalanced {\b bold)", "unbalanced bold"},
      {R"(\u-3913 ?x)", "\xEF\x82\xB7x"},  // negative: the signed 16-bit form (U+F0B7)
      {R"({\rtf1 cut at end \)", "cut at end "},
      // Escaped braces, escapes and inner groups keep a skipped group's depth.
      {R"({\rtf1{\*\x \{ {inner} \} \'7d text}after})", "after"},
      {R"({\rtf1{\pict\'41 a}{\object b}{\footerf c}{\xe d}{\tc e}{\listtable f})"
       R"({\listoverridetable g}{\rsidtbl h}{\xmlnstbl i}{\stylesheet j}{\colortbl k}ok})",
       "ok"},
      // Whole words, case included; the space after a word is its delimiter.
      {R"({\rtf1 d\PAR e\pars f\par0 g})", "def\n\ng"},
      // No scalar value, no character; its stand-in is passed over all the same.
      {R"({\rtf1 \u55296 ?\u1114112 ?\u65 ?})", "A"},
      // \u with four digits and its stand-in, read eight bytes at a time where there are eight.
      {"\\u1055?\\u1088.\\u1080!x\\u1074?", "Приx\xD0\xB2"},
      // Five digits, a stand-in after the space, a brace, a \u word as the stand-in.
      {R"({\rtf1 \u10555?\u1055 ?\u1055{?}\u1055\u1088?x})", "\u293B\xD0\x9F\xD0\x9F?\xD0\x9F?x"},
      // A byte order mark at the start and control characters go, as from any decoded text.
      {R"(\u65279?\u1?a\u65279?\u127?b)", "a\uFEFFb"},
      // A broken escape passes over two characters, not two bytes: the rest stays UTF-8.
      {R"({\rtf1 Привет \'…x})", "Привет "},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_rtf_text(c.rtf), c.text) << c.rtf;
}

TEST(RtfReader, GoesThroughThePlainTextReader) {
  DocBlocks d = parse_rtf(R"({\rtf1{\info{\title Ignored}}Глава 1\par Текст\par})", "fallback");
  EXPECT_EQ(d.title, "Глава 1");
  ASSERT_EQ(d.toc.size(), 1u);
  EXPECT_TRUE(d.author.empty());
}

// Cut from a LibreOffice export of a Debian manual: an empty paragraph, hyperlinks as fields,
// \u characters with stand-ins, non-breaking spaces. Each paragraph stays apart (a heading is a
// block of its own) and the links keep their words.
TEST(RtfReader, RealExportKeepsParagraphsAndLinks) {
  std::string bytes = test::TempDir::read_file(test::test_data("parse/bc_manual_cut.rtf"));
  ASSERT_FALSE(bytes.empty());
  DocBlocks d = parse_rtf(decode_text(bytes), "fallback");
  std::vector<std::string> texts;
  for (const Block& b : d.blocks) texts.push_back(b.text);
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "bc Command Manual");
  EXPECT_EQ(texts[1], "Next: Introduction, Previous: (dir), Up: (dir) [Contents]");
  EXPECT_EQ(d.title, "bc Command Manual");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1.1 Description"), texts.end());
  for (const std::string& t : texts) {
    EXPECT_EQ(t.find("\xD0\x92\xD0\x82"), std::string::npos) << t;  // "вЂ": UTF-8 read as 1251
    EXPECT_EQ(t.find('~'), std::string::npos) << t;
  }
}

// A document that puts every kind of item near any cut: groups, long control words, \u words
// and their stand-ins, escaped bytes, symbols and line ends.
std::string mixed_rtf() {
  std::string body;
  for (int i = 0; i < 40; ++i) {
    body += R"({\fonttbl{\f0 Times;}}\uc1 \u1055?\u1088?ивет \'e0\'e1{\*\generator x}\par )";
    body += "\\" + std::string(70 + i, 'q') + std::to_string(i) + " tail \\u-3913? \\~\\_end\r\n";
    body += R"({\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}\line\tab\{\}\\ )";
  }
  return "{\\rtf1\\ansi " + body + "}";
}

TEST(RtfReader, PiecesGiveWhatTheWholeGives) {
  const std::string doc = mixed_rtf();
  const std::string whole = extract_rtf_text(doc);
  for (std::size_t piece : {1, 7, 63, 64, 65, 100, 333, 4096}) {
    RtfExtractor extractor(doc.size());
    std::string buffer;
    for (std::size_t at = 0; at < doc.size();) {
      buffer += doc.substr(at, piece);
      at += piece;
      buffer.erase(0, extractor.feed(buffer, at >= doc.size()));
    }
    EXPECT_EQ(extractor.finish(), whole) << "pieces of " << piece;
  }
}

TEST(RtfReader, FileReadInPiecesOrWholeGivesTheSameBlocks) {
  test::TempDir dir;
  // Over a megabyte, so the 7-bit file is read in several pieces; the other holds a raw
  // windows-1251 byte and is decoded whole.
  std::string doc = mixed_rtf();
  while (doc.size() < (3u << 20)) doc += mixed_rtf();
  // Only 7-bit bytes in the first; the Cyrillic of mixed_rtf() goes.
  std::string seven_bit;
  for (char c : doc)
    if (static_cast<unsigned char>(c) < 0x80) seven_bit += c;
  for (const std::string& text : {seven_bit, seven_bit + "\xE0"}) {
    const auto path = dir.write("doc.rtf", text);
    auto from_file = parse_rtf_file(path, "t");
    ASSERT_TRUE(from_file);
    const DocBlocks expected = parse_rtf(decode_text(text), "t");
    ASSERT_EQ(from_file->blocks.size(), expected.blocks.size());
    for (std::size_t i = 0; i < expected.blocks.size(); ++i)
      ASSERT_EQ(from_file->blocks[i].text, expected.blocks[i].text) << i;
    EXPECT_EQ(from_file->title, expected.title);
  }
  EXPECT_FALSE(parse_rtf_file(dir.path() / "missing.rtf", "t"));
}

}  // namespace
}  // namespace zelt
