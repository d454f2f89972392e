// The LibreOffice-made samples of tests/data/pdf/make_office_samples.sh, end to end: right-to-left
// documents in Hebrew, Arabic and Persian, in one column and in two, each checked against the
// text it was made from.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_reader.hpp"
#include "support/temp_dir.hpp"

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
// section in balanced columns holds a few lines in each. Each paragraph reads whole and as
// written, in the order written (two may meet in one block where a column ends with one), and the
// title is the only heading.
TEST(OfficeSamples, RightToLeftDocumentsReadAsWritten) {
  for (const char* name : {"hebrew", "arabic", "persian", "hebrew-columns", "arabic-columns",
                           "arabic-spill", "arabic-section"}) {
    SCOPED_TRACE(name);
    const Source s = source(name);
    ASSERT_FALSE(s.paragraphs.empty());
    auto doc =
        parse_pdf(test::test_data(std::string("pdf/office-rtl/") + name + ".pdf"), name, true);
    ASSERT_TRUE(doc) << doc.error();
    std::string text;
    for (const Block& b : doc->blocks) text += b.text + "\n";
    SCOPED_TRACE(text);
    EXPECT_EQ(doc->title, s.title);
    std::size_t at = 0;
    for (const std::string& p : s.paragraphs) {
      const std::size_t found = text.find(p, at);
      EXPECT_NE(found, std::string::npos) << p;
      if (found != std::string::npos) at = found + p.size();
    }
    std::vector<std::string> headings;
    for (const Block& b : doc->blocks) {
      if (b.kind == BlockKind::Heading) headings.push_back(b.text);
    }
    EXPECT_EQ(headings, std::vector<std::string>{s.title});
    ASSERT_EQ(doc->toc.size(), 1u);
    EXPECT_EQ(doc->toc[0].title, s.title);
  }
}

}  // namespace
}  // namespace zelt
