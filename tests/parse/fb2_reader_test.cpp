/*
 * Checks parse_fb2, which turns FictionBook XML held in a string into a DocBlocks value of title,
 * author, paragraph blocks and table-of-contents entries. Short inputs are built with book() and
 * compared through render, each with Default as the fallback title. Two further tests read stored
 * sample books from the test data folder and check their structure.
 */
#include "parse/fb2_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace zelt {
namespace {

#define OBJ "\xEF\xBF\xBC"

// Reads a sample file whole, in binary; a file that cannot be opened gives an empty string, which
// HelpFilesOfAReaderProgram asserts against.
std::string read_fixture(std::string_view name) {
  std::ifstream in(test::test_data(std::string("parse/") + std::string(name)), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Renders a result: title, author, the Paragraph texts, then toc entries as #title/level/block.
std::string render(const DocBlocks& r) {
  // Every block is expected to be a Paragraph; any other kind adds a question mark after the
  // separator, so a wrong kind fails the comparison.
  std::string out = "title=" + r.title + "|author=" + r.author;
  for (const Block& b : r.blocks) {
    out += std::string(b.kind == BlockKind::Paragraph ? "|" : "|?") + b.text;
  }
  for (const BlockTocEntry& e : r.toc) {
    out += "|#" + e.title + "/" + std::to_string(e.level) + "/" + std::to_string(e.block);
  }
  return out;
}

// Description markup goes inside title-info, and the bodies follow the description directly.
std::string book(std::string_view description, std::string_view bodies) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>" +
         std::string(description) + "</title-info></description>" + std::string(bodies) +
         "</FictionBook>";
}

struct Case {
  const char* name;
  std::string fb2;
  const char* expected;
};

TEST(ParseFb2, Cases) {
  // Author names are first and last name joined by a space, with translator and document-info
  // author appended. Sections without titles still add depth, so L7 sits seven deep and is capped
  // to 6. Blocks count from 0, so the L2 entry points at block 1. A notes body adds nothing, while
  // the note reference text stays inline.
  const Case cases[] = {
      {"book title trimmed", book("<book-title>  Title  </book-title>", ""), "title=Title|author="},
      {"empty book title gives the default", book("<book-title> </book-title>", ""),
       "title=Default|author="},
      {"no description", "<FictionBook><body><p>x</p></body></FictionBook>",
       "title=Default|author=|x"},
      {"middle name not read",
       book("<author><first-name>Лев</first-name><middle-name>Николаевич</middle-name>"
            "<last-name>Толстой</last-name></author>",
            ""),
       "title=Default|author=Лев Толстой"},
      {"translator and document author follow",
       "<FictionBook><description><title-info><author><first-name>A</first-name>"
       "<last-name>B</last-name></author><translator><nickname>tr</nickname></translator>"
       "</title-info><document-info><author><nickname>maker</nickname></author>"
       "</document-info></description></FictionBook>",
       "title=Default|author=A B tr maker"},
      {"body title joins its paragraphs",
       book("", "<body><title><p>Part One</p><p>The Storm</p></title><p>Text.</p></body>"),
       "title=Default|author=|Part One The Storm|Text.|#Part One The Storm/1/0"},
      {"nested section levels, capped at six",
       book("",
            "<body><section><title><p>L1</p></title><section><title><p>L2</p></title>"
            "<section><section><section><section><section><title><p>L7</p></title>"
            "</section></section></section></section></section></section></section></body>"),
       "title=Default|author=|L1|L2|L7|#L1/1/0|#L2/2/1|#L7/6/2"},
      {"notes body gives nothing",
       book("",
            "<body><p>Text<a type=\"note\">[1]</a></p></body><body name=\"notes\">"
            "<title><p>Notes</p></title><section><title><p>1</p></title><p>Note.</p>"
            "</section></body>"),
       "title=Default|author=|Text[1]"},
      {"verse before a paragraph is kept",
       book("",
            "<body><poem><stanza><v>First line</v><v>Second line</v></stanza></poem>"
            "<subtitle>* * *</subtitle><p>Prose.</p></body>"),
       "title=Default|author=|First line|Second line|* * *|Prose."},
      {"verse before an empty line",
       book("", "<body><cite>Quoted <emphasis>words</emphasis><empty-line/></cite></body>"),
       "title=Default|author=|Quoted words"},
      {"image between paragraphs and inside one",
       book("", "<body><p>a</p><image l:href=\"#i\"/><p>b<image l:href=\"#j\"/>c</p></body>"),
       "title=Default|author=|a|" OBJ "|b" OBJ "c"},
      {"emphasis keeps the spaces around it",
       book("", "<body><p>A <emphasis>very</emphasis> <strong>dark</strong> night</p></body>"),
       "title=Default|author=|A very dark night"},
      {"binary data never read",
       book("",
            "<body><p>x</p></body><binary id=\"i\" content-type=\"image/png\">"
            "iVBORw0KGgoAAAANSUhEUg==</binary>"),
       "title=Default|author=|x"},
      {"cut off inside a paragraph keeps its words", book("", "<body><p>whole</p><p>cut off here"),
       "title=Default|author=|whole|cut off here"},
      {"entities", book("", "<body><p>a &amp; b&#8212;c &nbsp;d &custom;</p></body>"),
       // The no-break space is white space: it joins the space before it.
       "title=Default|author=|a & b\xE2\x80\x94"
       "c d &custom;"},
      {"prefixed names match nothing",
       "<fb:FictionBook><fb:body><fb:p>x</fb:p><fb:p>y</fb:p></fb:body></fb:FictionBook>",
       "title=Default|author=|xy"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(parse_fb2(c.fb2, "Default")), c.expected) << c.name;
}

TEST(ParseFb2, BookWithPictureNotesAndNestedSections) {
  // The picture at the front takes block 0, so the first toc entry points at block 1; nested
  // sections give level 2 for Chapter 1.1 and Song.
  DocBlocks r = parse_fb2(read_fixture("sections_notes.fb2"), "sections_notes");
  EXPECT_EQ(render(r),
            "title=Два гусара|author=Лев Толстой"
            "|" OBJ
            "|Part One The Storm|Quiet words.|Someone Wise|Chapter 1"
            "|It was a dark and stormy night.[1]|Chapter 1.1|Song|First line|Second line"
            "|After the song.|Chapter 2|The end & after."
            "|#Part One The Storm/1/1|#Chapter 1/1/4|#Chapter 1.1/2/6|#Song/2/7"
            "|#Chapter 2/1/11");
}

TEST(ParseFb2, HelpFilesOfAReaderProgram) {
  // Both language versions must load, name the same author and have exactly one toc entry at block
  // 0. The per-block checks make sure the base64 binary section never leaks into the text.
  for (const char* name : {"MiniHelp.en.fb2", "MiniHelp.ru.fb2"}) {
    std::string text = read_fixture(name);
    ASSERT_FALSE(text.empty()) << name;
    DocBlocks r = parse_fb2(text, "MiniHelp");
    EXPECT_EQ(r.author, "FBReader") << name;
    ASSERT_EQ(r.toc.size(), 1u) << name;
    EXPECT_EQ(r.toc[0].block, 0u);
    // The help files use an entity they never declare; its text is kept, not dropped.
    EXPECT_TRUE(r.toc[0].title.ends_with("FBReader &FBReaderVersion;")) << r.toc[0].title;
    EXPECT_GT(r.blocks.size(), 10u) << name;
    for (const Block& b : r.blocks) {
      EXPECT_EQ(b.text.find("iVBORw0KGgo"), std::string::npos) << name;  // PNG data
      EXPECT_EQ(b.text.find("===="), std::string::npos) << name;
    }
  }
  // Block 1 is the first paragraph after the title heading, which the single toc entry places at
  // block 0.
  DocBlocks en = parse_fb2(read_fixture("MiniHelp.en.fb2"), "MiniHelp");
  EXPECT_EQ(en.title, "About FBReader");
  EXPECT_EQ(en.blocks[1].text.substr(0, 34), "FBReader is an e-book reader for L");
  EXPECT_NE(en.blocks[1].text.find("formats: ePub, fb2, chm, rtf, plucker, etc."),
            std::string::npos);
  DocBlocks ru = parse_fb2(read_fixture("MiniHelp.ru.fb2"), "MiniHelp");
  EXPECT_EQ(ru.title, "О программе FBReader");
  EXPECT_TRUE(ru.blocks[1].text.starts_with("FBReader \xE2\x80\x93 программа"));
}

}  // namespace
}  // namespace zelt
