/*
 * Checks parse_odt on small documents that test::odt_entries zips around a given body. The tests
 * cover heading levels, paragraphs and tables, notes and annotations, cut-off content and archive
 * errors. A stored sample is then imported through parse_document. Results are compared through
 * test::render_blocks, where table blocks carry a T: prefix and toc entries follow as
 * #title/level/block.
 */
#include "parse/odt_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parse/pipeline.hpp"
#include "support/render_blocks.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace zelt {
namespace {

using test::TempDir;

#define OBJ "\xEF\xBF\xBC"
#define DOT " \xC2\xB7 "

class OdtReader : public ::testing::Test {
 protected:
  // Writes the body into doc.odt in the fixture's folder and renders the result, or the error text
  // after error:.
  std::string read(std::string_view text) {
    auto path = dir_.path() / "doc.odt";
    test::write_zip(path, test::odt_entries(text));
    auto r = parse_odt(path, "Default");
    return r ? test::render_blocks(*r) : "error: " + r.error();
  }
  TempDir dir_;
};

// A level-4 heading comes first, so the heading under test is always block 1. Levels from 7 up to
// 255 are clamped to 6. Surrounding spaces and a plus sign are accepted. 0, negatives,
// non-numbers, 300 and a missing attribute all give level 1.
TEST_F(OdtReader, OutlineLevels) {
  struct Case {
    const char* attribute;  // the whole attribute, or "" for none
    int level;
  } cases[] = {
      {" text:outline-level=\"2\"", 2},   {" text:outline-level=\"9\"", 6},
      {" text:outline-level=\"255\"", 6}, {" text:outline-level=\"0\"", 1},
      {" text:outline-level=\"x\"", 1},   {" text:outline-level=\"300\"", 1},
      {" text:outline-level=\"-2\"", 1},  {" text:outline-level=\" 3 \"", 3},
      {" text:outline-level=\"+2\"", 2},  {"", 1},
  };
  for (const Case& c : cases) {
    std::string text = "<text:h text:outline-level=\"4\">Before</text:h><text:h" +
                       std::string(c.attribute) + ">Title</text:h>";
    EXPECT_EQ(read(text), "title=Default|author=|Before|Title|#Before/4/0|#Title/" +
                              std::to_string(c.level) + "/1")
        << c.attribute;
  }
}

TEST_F(OdtReader, ParagraphsHeadingsAndTables) {
  // Empty and blank paragraphs and a blank heading make no blocks. Two text:s elements in a row
  // give a single space, as do a tab and a line break. The image frame yields two OBJ marks in one
  // block. Cells join with DOT, but an empty cell adds no separator. Text outside cells is
  // dropped, and each row is its own T block.
  const std::string text =
      "<text:p>First <text:span>bold</text:span> word</text:p>"
      "<text:p/><text:p>  </text:p>"
      "<text:h text:outline-level=\"1\"> </text:h>"
      "<text:p>a<text:s/><text:s/>b<text:tab/>c<text:line-break/>d</text:p>"
      "<text:p><draw:frame><draw:image/></draw:frame></text:p>"
      "<table:table>stray<table:table-row>"
      "<table:table-cell><text:p>A</text:p><text:p>A2</text:p></table:table-cell>"
      "<table:table-cell/><table:table-cell><text:p>B</text:p></table:table-cell>"
      "</table:table-row><table:table-row><table:table-cell><text:p>C</text:p>"
      "</table:table-cell></table:table-row></table:table>"
      "<text:p>after</text:p>";
  EXPECT_EQ(read(text),
            "title=Default|author=|First bold word|a b c d|" OBJ OBJ "|T:A A2" DOT "B|T:C|after");
}

TEST_F(OdtReader, NotesCommentsAndDeletedText) {
  // Tracked deletions and annotations, creator included, leave nothing. A note's citation stays in
  // its paragraph, but the note body's paragraph becomes a separate block, splitting Body from
  // rest. Inside a heading the note text joins the heading instead, so the toc title is Head1hn at
  // block 4.
  const std::string text =
      "<text:tracked-changes><text:changed-region><text:deletion><text:p>deleted</text:p>"
      "</text:deletion></text:changed-region></text:tracked-changes>"
      "<text:p>Body<text:note><text:note-citation>1</text:note-citation><text:note-body>"
      "<text:p>Note text</text:p></text:note-body></text:note> rest</text:p>"
      "<text:p>Seen<office:annotation><dc:creator>Rev</dc:creator><text:p>remark</text:p>"
      "</office:annotation> here</text:p>"
      "<text:h "
      "text:outline-level=\"2\">Head<text:note><text:note-citation>1</"
      "text:note-citation><text:note-body><text:p>hn</text:p>"
      "</text:note-body></text:note></text:h>";
  EXPECT_EQ(read(text),
            "title=Default|author=|Body1|Note text|rest|Seen here|Head1hn|#Head1hn/2/4");
}

TEST_F(OdtReader, CutOffContentKeepsWhatWasCollected) {
  // Input ending inside a span keeps the partial word as part of the last paragraph.
  EXPECT_EQ(read("<text:p>one</text:p><text:p>two <text:span>thr"),
            "title=Default|author=|one|two thr");
  TempDir dir;
  auto path = dir.path() / "cut.odt";
  // This archive holds only content.xml, with no mimetype entry, and still parses; the unclosed
  // comment is dropped, while the text before it is kept.
  test::write_zip(path, {{"content.xml", "<office:text><text:p>one</text:p><text:p>two <!-- x"}});
  auto r = parse_odt(path, "d");
  ASSERT_TRUE(r);
  EXPECT_EQ(test::render_blocks(*r), "title=d|author=|one|two");
}

TEST_F(OdtReader, ArchiveErrors) {
  auto path = dir_.path() / "empty.odt";
  test::write_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.text", true}});
  // A missing content.xml reports the zip layer's message naming the entry.
  auto missing = parse_odt(path, "d");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "zip: specified file not found in archive (content.xml)");
  auto not_zip = parse_odt(dir_.write("x.odt", "<office:text/>"), "d");
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().starts_with("invalid Zip archive: ")) << not_zip.error();
}

// The title equals the copied file's stem and the author is empty. Table rows come out as
// consecutive chunks flagged skip under the default SkipConfig.
TEST(OdtImport, RealDocumentEndToEnd) {
  TempDir dir;
  auto copy = dir.path() / "Пример.odt";
  std::filesystem::copy_file(test::test_data("parse/office_sample.ru.odt"), copy);
  auto doc = parse_document(copy, SkipConfig{}, 400);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->title, "Пример");  // the metadata entry is not read
  EXPECT_EQ(doc->author, "");
  std::vector<std::string> toc;
  for (const TocEntry& e : doc->toc) toc.push_back(e.title + "/" + std::to_string(e.level));
  EXPECT_EQ(toc, (std::vector<std::string>{"Введение/1", "Таблица/2", "Список/2", "Заключение/1"}));
  std::string all;
  for (const Chunk& c : doc->chunks) all += c.text + (c.skip ? " [skip]\n" : "\n");
  EXPECT_NE(all.find("В нём есть полужирный и курсивный текст."), std::string::npos) << all;
  EXPECT_NE(all.find("Название" DOT "Значение [skip]\nАльфа" DOT "1 [skip]"), std::string::npos)
      << all;
  EXPECT_NE(all.find("Сноска к последнему абзацу."), std::string::npos) << all;
}

}  // namespace
}  // namespace zelt
