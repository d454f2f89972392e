// The LibreOffice-made samples of tests/data/pdf/make_office_samples.sh, end to end: right-to-left
// documents in Hebrew, Arabic and Persian, in one column and in two, from an ODT or a DOCX, each
// checked against the text it was made from.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/unicode_forms.hpp"

namespace zelt {
namespace {

// The title and the paragraphs a sample was made from.
struct Source {
  std::string title;
  std::vector<std::string> paragraphs;
};

Source source(const std::string& name) {
  std::istringstream in(
      test::TempDir::read_file(test::test_data("pdf/office-rtl/" + name + ".txt")));
  Source s;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (s.title.empty()) {
      s.title = line;
    } else {
      s.paragraphs.push_back(line);
    }
  }
  return s;
}

// Paragraphs set with space between them, right-aligned: lines that begin or end with a Latin
// word or a number, or hold more Latin letters than Hebrew ones; a price opening the last line of
// its paragraph; ranges of years at the start of a line and broken at their hyphen; two columns,
// read from the right one, also where the text ends with one line in the left column or a short
// section in balanced columns holds a few lines in each; verses with vowels and cantillation
// marks, each mark shown before its letter and often over the letter before. Each paragraph reads
// whole and as written (marks compared in one order), in the order written (two may meet in one
// block where a column ends with one), and the title is the only heading.
TEST(OfficeSamples, RightToLeftDocumentsReadAsWritten) {
  for (const char* name : {"hebrew", "arabic", "persian", "hebrew-columns", "arabic-columns",
                           "arabic-spill", "arabic-section", "hebrew-cantillation"}) {
    SCOPED_TRACE(name);
    const Source s = source(name);
    ASSERT_FALSE(s.paragraphs.empty());
    auto doc =
        parse_pdf(test::test_data(std::string("pdf/office-rtl/") + name + ".pdf"), name, true);
    ASSERT_TRUE(doc) << doc.error();
    std::string text;
    for (const Block& b : doc->blocks) text += b.text + "\n";
    SCOPED_TRACE(text);
    text = test::composed(text);
    EXPECT_EQ(test::composed(doc->title), test::composed(s.title));
    std::size_t at = 0;
    for (const std::string& written : s.paragraphs) {
      const std::string p = test::composed(written);
      const std::size_t found = text.find(p, at);
      EXPECT_NE(found, std::string::npos) << p;
      if (found != std::string::npos) at = found + p.size();
    }
    std::vector<std::string> headings;
    for (const Block& b : doc->blocks) {
      if (b.kind == BlockKind::Heading) headings.push_back(test::composed(b.text));
    }
    EXPECT_EQ(headings, std::vector<std::string>{test::composed(s.title)});
    ASSERT_EQ(doc->toc.size(), 1u);
    EXPECT_EQ(test::composed(doc->toc[0].title), test::composed(s.title));
  }
}

// A paragraph or a list item without its bullet.
std::string without_bullet(const std::string& text) {
  const std::string bullet = "\u2022";
  std::size_t at = text.starts_with(bullet) ? bullet.size() : 0;
  while (at < text.size() && text[at] == ' ') ++at;
  return text.substr(at);
}

// Word documents of right-to-left paragraphs set flush right with no space between them, as a
// word processor sets its defaults: one-line paragraphs ending in a sentence's end or in a word,
// a bulleted list, a paragraph after its last item; in a narrow column (from a DOCX or an ODT),
// paragraphs whose last line holds only a Latin name and a number ("Microsoft 365.", its full
// stop drawn at its left) or only the number, and a range of years ("1967-1990"), also broken at
// its hyphen. Each paragraph and each item is a block of its own, read as written.
TEST(OfficeSamples, RightToLeftParagraphsSetCloseStayApart) {
  for (const char* name : {"hebrew-docx", "arabic-docx", "persian-docx", "hebrew-narrow-docx",
                           "arabic-narrow-docx", "persian-narrow-docx", "persian-narrow"}) {
    SCOPED_TRACE(name);
    const Source s = source(name);
    auto doc =
        parse_pdf(test::test_data(std::string("pdf/office-rtl/") + name + ".pdf"), name, true);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->title, s.title);
    std::vector<std::string> read;
    for (const Block& b : doc->blocks) {
      if (b.kind != BlockKind::Heading) read.push_back(without_bullet(b.text));
    }
    std::vector<std::string> written;
    for (const std::string& p : s.paragraphs) written.push_back(without_bullet(p));
    EXPECT_EQ(read, written);
  }
}

// A report whose title ends in a year (tests/data/pdf/make_office_samples.sh, hebrew-report): the
// title, set large on a narrow page, wraps before the year and is still one heading; the page's
// running head holds the same title on one line and reads as written; the items of a list
// lettered "א.", "ב.", "ג.", set close below a paragraph, are a block each, the version in
// brackets kept as written.
TEST(OfficeSamples, WrappedTitleAndLetteredItemsReadAsWritten) {
  const Source s = source("hebrew-report");
  auto doc = parse_pdf(test::test_data("pdf/office-rtl/hebrew-report.pdf"), "report", true);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->title, s.title);
  std::vector<std::string> headings;
  std::vector<std::string> read;
  for (const Block& b : doc->blocks) {
    (b.kind == BlockKind::Heading ? headings : read).push_back(b.text);
  }
  EXPECT_EQ(headings, std::vector<std::string>{s.title});
  std::vector<std::string> written{s.title};  // the running head
  written.insert(written.end(), s.paragraphs.begin(), s.paragraphs.end());
  EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace zelt
