/*
 * Tests the DOCX reader on small archives written to a temporary folder from body, styles and
 * core-properties XML. The fixture zips the entries, parses them, and renders the result as one
 * pipe-separated string. As the expected strings show, that string holds the title, the author,
 * each block (table cells marked "T:"), then each heading as "#title/level/block index". Cases
 * cover heading detection, run text, text boxes, cut-off XML, core properties and archive errors.
 * Two real documents also run, one through the full parse_document pipeline.
 */
#include "parse/docx_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/pipeline.hpp"
#include "support/render_blocks.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace zelt {
namespace {

using test::docx_core;
using test::docx_entries;
using test::docx_styles;
using test::TempDir;

#define OBJ "\xEF\xBF\xBC"

// Builds a paragraph with one run; a non-empty style is set through pStyle.
std::string para(std::string_view text, std::string_view style = {}) {
  std::string p = "<w:p>";
  if (!style.empty()) p += "<w:pPr><w:pStyle w:val=\"" + std::string(style) + "\"/></w:pPr>";
  return p + "<w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
}

// Builds a table with one row and one cell.
std::string table(std::string_view cells) {
  return "<w:tbl><w:tr><w:tc>" + std::string(cells) + "</w:tc></w:tr></w:tbl>";
}

class DocxReader : public ::testing::Test {
 protected:
  Result<DocBlocks> parse(const std::vector<test::ZipEntry>& entries) {
    auto path = dir_.path() / "doc.docx";
    test::write_zip(path, entries);
    // Every call rewrites the same doc.docx. "Default" is the title used when the core properties
    // give none.
    return parse_docx(path, "Default");
  }
  std::string render_body(std::string_view body, std::string_view styles = {},
                          std::string_view core = {}) {
    auto r = parse(docx_entries(body, styles, core));
    // A failed parse is rendered as "error: " plus the reason, so an unexpected failure shows in
    // the comparison.
    return r ? test::render_blocks(*r) : "error: " + r.error();
  }
  TempDir dir_;
};

TEST_F(DocxReader, HeadingLevelFromStyleIdOrStyleName) {
  const std::string styles = docx_styles({{"1", "heading 1"},
                                          {"a3", "Заголовок 1"},
                                          {"a4", "ЗАГОЛОВОК 3"},
                                          {"x1", "Body Text"},
                                          {"Heading7", "heading 2"}});
  struct Case {
    const char* style;
    int level;  // 0: no heading
  } cases[] = {
      {"Heading2", 2},     {"1", 1},           {"a3", 1},
      {"a4", 3},           {"Heading", 0},     {"heading x", 0},
      {"heading 0", 0},    {"heading 7", 0},   {"heading 12", 1},
      {"Heading1Char", 1}, {" Heading 4 ", 4}, {"x1", 0},
      {"Heading7", 2},  // the id gives nothing, its name does
      {"Заголовок2", 2},   {"missing", 0},
  };
  for (const Case& c : cases) {
    auto r = parse(docx_entries(para("Text", c.style), styles));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->blocks.size(), 1u) << c.style;
    EXPECT_EQ(r->blocks[0].kind, BlockKind::Paragraph) << c.style;
    // The block stays a paragraph in every case; a heading shows up only as a toc entry.
    if (c.level == 0) {
      EXPECT_TRUE(r->toc.empty()) << c.style;
    } else {
      ASSERT_EQ(r->toc.size(), 1u) << c.style;
      EXPECT_EQ(r->toc[0].level, c.level) << c.style;
      EXPECT_EQ(r->toc[0].title, "Text");
    }
  }
}

TEST_F(DocxReader, ParagraphsTablesAndHeadings) {
  const std::string body = para("Intro") + para("Part One", "Heading1") +
                           table(
                               "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>Cell "
                               "head</w:t></w:r></w:p>" +
                               para("cell two") + table(para("inner")) + para("after inner")) +
                           para("Body again") + para("   ") + para("Sub", "Heading2");
  // The heading-styled cell gives no toc entry, and nested cells are flattened in order. The blank
  // paragraph is dropped, which is why "Sub" is block 7 after blocks 0–6.
  EXPECT_EQ(render_body(body),
            "title=Default|author=|Intro|Part One|T:Cell head|T:cell two|T:inner|T:after inner"
            "|Body again|Sub|#Part One/1/1|#Sub/2/7");
}

TEST_F(DocxReader, RunsKeepTheirSpacesAndHiddenTextStaysOut) {
  const std::string body =
      // Word keeps a space at a run's edge inside w:t.
      "<w:p><w:r><w:t xml:space=\"preserve\">Hello </w:t></w:r><w:r><w:t>world</w:t></w:r></w:p>"
      // Tabs and breaks are spaces; two tabs collapse into one.
      "<w:p><w:r><w:t>a</w:t><w:tab/><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>"
      // A deleted revision and a field code are not what the page says.
      "<w:p><w:r><w:t>kept</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
      "<w:r><w:instrText xml:space=\"preserve\"> PAGEREF _Toc1 \\h </w:instrText></w:r>"
      "<w:r><w:t xml:space=\"preserve\"> 7</w:t></w:r></w:p>"
      // A picture alone, and a reference HTML knows but XML does not (dropped whole).
      "<w:p><w:r><w:drawing><wp:inline/></w:drawing></w:r></w:p>"
      "<w:p><w:r><w:t>x&nbsp;y</w:t><w:t> &amp; z&#33;</w:t></w:r></w:p>";
  EXPECT_EQ(render_body(body), "title=Default|author=|Hello world|a b c|kept 7|" OBJ "|& z!");
}

TEST_F(DocxReader, TextBoxesAndCutOffParagraphs) {
  // A text box anchored in a paragraph, as Word writes it: once as a drawing and once more as
  // a fallback picture. The box is read once, and the anchoring paragraph keeps all its words.
  const std::string box =
      "<w:p><w:r><w:t xml:space=\"preserve\">outer start </w:t></w:r><w:r><mc:AlternateContent>"
      "<mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent>"
      "<w:p><w:pPr><w:pStyle w:val=\"Heading3\"/></w:pPr><w:r><w:t>inner</w:t></w:r></w:p>"
      "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>"
      "<w:txbxContent><w:p><w:r><w:t>inner</w:t></w:r></w:p></w:txbxContent></v:textbox>"
      "</w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t xml:space=\"preserve\">"
      " outer end</w:t></w:r></w:p>" +
      para("next");
  // The box's paragraph is read first, as block 0 and a level-3 heading. The outer paragraph keeps
  // both halves of its text, with the OBJ mark where the box sat.
  EXPECT_EQ(render_body(box),
            "title=Default|author=|inner|outer start " OBJ " outer end|next|#inner/3/0");
  // A body cut off mid-paragraph is no error: the paragraphs before the cut are kept and the
  // unfinished one is left out.
  EXPECT_EQ(render_body(para("whole") + "<w:p><w:r><w:t>cut"), "title=Default|author=|whole");
}

TEST_F(DocxReader, TitleAndAuthorFromCoreProperties) {
  struct Case {
    const char* core;
    const char* expected;
  } cases[] = {
      {"<dc:title> The  Report </dc:title><dc:creator>Ann</dc:creator><dc:creator>Bob</dc:creator>",
       "title=The Report|author=Bob"},
      {"<dc:title>  </dc:title>", "title=Default|author="},
      {"<dc:title/><dc:creator>Ann</dc:creator>", "title=Default|author=Ann"},
      {"", "title=Default|author="},  // no core entry
  };
  for (const Case& c : cases) {
    // An empty string leaves the core entry out of the archive altogether.
    std::string core = *c.core ? docx_core(c.core) : "";
    EXPECT_EQ(render_body("", "", core), c.expected) << c.core;
  }
}

TEST_F(DocxReader, ArchiveErrors) {
  auto missing_body = parse({{"word/styles.xml", docx_styles({})}});
  ASSERT_FALSE(missing_body);
  // Archive errors carry the name of the entry involved in parentheses.
  EXPECT_EQ(missing_body.error(), "zip: specified file not found in archive (word/document.xml)");

  auto not_zip = parse_docx(dir_.write("plain.docx", "just some text"), "d");
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().starts_with("invalid Zip archive: ")) << not_zip.error();

  // A styles entry that is there but damaged fails the import; a missing one does not.
  auto entries = docx_entries(para("Text"), docx_styles({{"S", "STYLES-PAYLOAD"}}));
  // Storing the third entry uncompressed puts the literal marker into the file, so overwriting one
  // of its bytes breaks that entry's CRC.
  entries[2].stored = true;
  test::write_zip(dir_.path() / "crc.docx", entries);
  std::string bytes = dir_.read("crc.docx");
  bytes[bytes.find("STYLES-PAYLOAD")] = 'X';
  auto damaged = parse_docx(dir_.write("crc.docx", bytes), "d");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), "zip: CRC error (word/styles.xml)");
}

TEST(DocxImport, RealDocumentsEndToEnd) {
  // Pandoc's reference document: every paragraph style, written pretty-printed.
  auto reference = parse_docx(test::test_data("parse/pandoc_reference.docx"), "d");
  ASSERT_TRUE(reference) << reference.error();
  EXPECT_EQ(reference->title, "Title");
  EXPECT_EQ(reference->author, "Author");
  ASSERT_GE(reference->toc.size(), 6u);
  // The six heading styles must be the first six toc entries, in level order 1 to 6.
  for (int level = 1; level <= 6; ++level) {
    EXPECT_EQ(reference->toc[level - 1].title, "Heading " + std::to_string(level));
    EXPECT_EQ(reference->toc[level - 1].level, level);
  }

  TempDir dir;
  auto copy = dir.path() / "sample.docx";
  std::filesystem::copy_file(test::test_data("parse/office_sample.ru.docx"), copy);
  // Through the full pipeline a table cell line comes out marked skip, and footnote text is absent
  // from the chunks.
  auto doc = parse_document(copy, SkipConfig{}, 400);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->title, "Пример документа");
  EXPECT_EQ(doc->author, "Иван Петров");
  std::vector<std::string> toc;
  for (const TocEntry& e : doc->toc) toc.push_back(e.title + "/" + std::to_string(e.level));
  EXPECT_EQ(toc, (std::vector<std::string>{"Введение/1", "Таблица/2", "Список/2", "Заключение/1"}));
  std::string all;
  for (const Chunk& c : doc->chunks) all += c.text + (c.skip ? " [skip]\n" : "\n");
  EXPECT_NE(all.find("В нём есть полужирный и курсивный текст."), std::string::npos) << all;
  EXPECT_NE(all.find("Альфа [skip]"), std::string::npos) << all;
  EXPECT_NE(all.find("Второй пункт"), std::string::npos) << all;
  EXPECT_EQ(all.find("Сноска"), std::string::npos) << all;  // footnotes live elsewhere
}

}  // namespace
}  // namespace zelt
