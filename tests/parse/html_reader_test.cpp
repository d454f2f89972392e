/*
 * Checks parse_html_blocks, which turns HTML or XHTML text into a title, a list of blocks and
 * table-of-contents entries. A table of short inputs covers tag recovery, tables, references,
 * images and input cut off midway. Two whole pages follow: an XHTML chapter and an upper-case
 * generated manual page read from test data. render writes each block as a kind letter and its
 * text, so kind and text are compared together.
 */
#include "parse/html_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace zelt {
namespace {

// Renders a result: title=..., then each block as P/Q/C/T:text, then each toc entry as
// #title/level/block.
std::string render(const HtmlBlocks& r) {
  // An H letter exists, yet every expected string lists headings as P and records them only in the
  // toc, so heading blocks carry the Paragraph kind.
  std::string out = "title=" + r.title;
  for (const Block& b : r.blocks) {
    const char* kind = b.kind == BlockKind::Quote     ? "Q"
                       : b.kind == BlockKind::Code    ? "C"
                       : b.kind == BlockKind::Table   ? "T"
                       : b.kind == BlockKind::Heading ? "H"
                                                      : "P";
    out += std::string("|") + kind + ":" + b.text;
  }
  for (const BlockTocEntry& e : r.toc) {
    out += "|#" + e.title + "/" + std::to_string(e.level) + "/" + std::to_string(e.block);
  }
  return out;
}

struct Case {
  const char* name;
  const char* html;
  const char* expected;
};

// MID, with a space on each side, separates table cells in the expected strings; OBJ marks where
// an image was.
#define MID "\xC2\xB7"
#define OBJ "\xEF\xBF\xBC"

TEST(ParseHtmlBlocks, Cases) {
  // A heading closed by the wrong tag runs on and absorbs the following paragraph, giving AB c.
  // Text in a table outside cells comes after the rows, and a heading inside a cell stays cell
  // text with no toc entry. A half-written tag at the end is dropped, but the text before it is
  // kept. An image in a heading moves to the text after it.
  const Case cases[] = {
      {"title only", "<html><head><title>  My Page  </title></head><body></body></html>",
       "title=My Page"},
      {"two paragraphs", "<p>Alpha</p><p>Beta</p>", "title=|P:Alpha|P:Beta"},
      {"heading then paragraph", "<h2>Intro</h2><p>Text here.</p>",
       "title=|P:Intro|P:Text here.|#Intro/2/0"},
      {"empty heading", "<h1> </h1><p>x</p>", "title=|P:x"},
      {"mistyped heading end loses nothing", "<h3>A<b>B</b></h4><p>c</p>",
       "title=|P:AB c|#AB c/3/0"},
      {"heading left open closes at the next heading", "<h1>One<h2>Two</h2>",
       "title=|P:One|P:Two|#One/1/0|#Two/2/1"},
      {"quote and code", "<blockquote><p>Said.</p></blockquote><pre>a\n  b\nc</pre><p>n</p>",
       "title=|Q:Said.|C:a b c|P:n"},
      {"table row", "<table><tr><td>a</td><td>b</td><th>c</th></tr></table>",
       "title=|T:a " MID " b " MID " c"},
      {"empty cell keeps separator", "<table><tr><td>a</td><td></td><td>c</td></tr></table>",
       "title=|T:a " MID " " MID " c"},
      {"text in table outside cells comes after the rows",
       "<table>loose<tr><td><p>x</p><p>y</p></td></tr></table>", "title=|T:x y|P:loose"},
      {"heading inside table goes to the cell", "<table><tr><td><h1>Head</h1></td></tr></table>",
       "title=|T:Head"},
      {"script and style never read",
       "<style>p{color:red}</style><p>a<script>if (a<b) { x = '</p>'; }</script> b</p>",
       "title=|P:a b"},
      {"self-closing br parts words", "<p>line one<br/>line two</p>", "title=|P:line one line two"},
      {"html br parts words and keeps the paragraph closable", "<p>a<br>b</p><p>c</p>",
       "title=|P:a b|P:c"},
      {"br in a heading", "<h1>Part One<br/>The Storm</h1>",
       "title=|P:Part One The Storm|#Part One The Storm/1/0"},
      {"named reference resolved", "<p>&laquo;Hi&raquo; &amp; bye</p>",
       "title=|P:\xC2\xABHi\xC2\xBB & bye"},
      {"unknown reference kept", "<p>Version &Version; here</p>",
       "title=|P:Version &Version; here"},
      {"inline elements keep word spaces", "<p>Hello <b>world</b>! <i>Good</i> <i>day</i></p>",
       "title=|P:Hello world! Good day"},
      {"upper-case names", "<TITLE>T</TITLE><P>a</P>\n<P>b</P><H2>c</H2>",
       "title=T|P:a|P:b|P:c|#c/2/2"},
      {"lists and rules part blocks", "<dl><dt>term</dt><dd>meaning</dd></dl>x<hr>y<br/>z",
       "title=|P:term|P:meaning|P:x|P:y z"},
      {"last title wins", "<title>One</title><title>Two</title>", "title=Two"},
      {"image in cell", "<table><tr><td>x<img src=a.png></td></tr></table>", "title=|T:x" OBJ},
      {"image in heading goes to the following text", "<h1>T<img src=a/></h1>after",
       "title=|P:T|P:" OBJ "after|#T/1/0"},
      {"plain text", "Just words,\n  nothing else.", "title=|P:Just words, nothing else."},
      {"cut off inside a tag keeps what was read", "<p>one</p><p>two <b", "title=|P:one|P:two"},
      {"stray end tags ignored", "<div><p>a</span>b</p></div></div><p>c</p>", "title=|P:ab|P:c"},
      {"open heading at the end is kept", "<p>x</p><h1>never closed",
       "title=|P:x|P:never closed|#never closed/1/1"},
      {"open row at the end is kept", "<table><tr><td>a</td><td>b", "title=|T:a " MID " b"},
      {"nested lists", "<ul><li>one<ul><li>two</li></ul></li><li>three</li></ul>",
       "title=|P:one|P:two|P:three"},
      {"doctype, comments and attributes",
       "<!DOCTYPE html><html lang=\"en\"><!-- c --><body class='x'><p id=a>t</p></body></html>",
       "title=|P:t"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(parse_html_blocks(c.html)), c.expected) << c.name;
}

TEST(ParseHtmlBlocks, XhtmlChapter) {
  const char* page = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
  <title>Chapter One</title>
  <link rel="stylesheet" type="text/css" href="style.css"/>
</head>
<body>
  <h1 class="chapter">Chapter&#160;One</h1>
  <p class="first">It was <em>the best</em> of times,
     it was the worst of times.</p>
  <div class="img"><img src="../Images/map.png" alt="A map"/></div>
  <p>The&nbsp;end.</p>
</body>
</html>)";
  // Four blocks: the heading, the paragraph with its line break folded into one space, the image
  // alone in its div, and the closing paragraph; the head title and stylesheet link add none.
  HtmlBlocks r = parse_html_blocks(page);
  EXPECT_EQ(r.title, "Chapter One");
  ASSERT_EQ(r.blocks.size(), 4u);
  EXPECT_EQ(r.blocks[1].text, "It was the best of times, it was the worst of times.");
  EXPECT_EQ(r.blocks[2].text, OBJ);
  ASSERT_EQ(r.toc.size(), 1u);
  EXPECT_EQ(r.toc[0].level, 1);
  EXPECT_EQ(r.toc[0].block, 0u);
}

// The opening of a Debian manual made by DocBook's HTML 4 stylesheet: upper-case tags whose
// closing ">" starts the next line, a title page and a definition-list table of contents.
TEST(ParseHtmlBlocks, UpperCaseDocBookPage) {
  // Reads the stored page whole; the block indices checked below depend on that file's exact
  // content.
  HtmlBlocks r = parse_html_blocks(
      test::TempDir::read_file(test::test_data("parse/users-and-groups.cut.html")));
  EXPECT_EQ(r.title, "Users and Groups in the Debian System");
  ASSERT_GE(r.blocks.size(), 14u);
  EXPECT_EQ(r.blocks[1].text, "Joey Hess");
  EXPECT_EQ(r.blocks[10].text, "Table of Contents");
  EXPECT_EQ(r.blocks[11].text, "1. Introduction");
  EXPECT_TRUE(
      r.blocks[14].text.starts_with("The Debian base-passwd package contains the master "
                                    "versions of /etc/passwd and /etc/group."))
      << r.blocks[14].text;
  // Five toc entries; the fifth, the first chapter heading, sits at block 13, just before the
  // introduction text in block 14.
  ASSERT_EQ(r.toc.size(), 5u);
  EXPECT_EQ(r.toc[4].title, "Chapter 1. Introduction");
  EXPECT_EQ(r.toc[4].level, 1);
  EXPECT_EQ(r.toc[4].block, 13u);
}

}  // namespace
}  // namespace zelt
