/*
 * Checks the EPUB reader from its path helpers up to a whole import: href resolution and parent
 * folders, NCX table-of-contents parsing, and parse_epub on archives built in a temporary folder.
 * The helper functions build the XML parts of a book (container, package, chapter, NCX) as
 * strings. The EpubReader fixture zips those parts behind a mimetype entry before parsing. Results
 * are compared through test::render_blocks as title, author, block texts, then #label/level/block
 * for each table-of-contents entry. The last test runs the full parse_document pipeline on a
 * stored sample book.
 */
#include "parse/epub_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/pipeline.hpp"
#include "support/render_blocks.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace zelt {
namespace {

using test::TempDir;
using test::ZipEntry;

// Flattens NCX entries into one string of [label/level/target] groups, so a whole list compares in
// one EXPECT_EQ; an empty list gives an empty string.
std::string render(const std::vector<NcxEntry>& entries) {
  std::string out;
  for (const NcxEntry& e : entries) {
    out += "[" + e.label + "/" + std::to_string(e.level) + "/" + e.target + "]";
  }
  return out;
}

// Builds META-INF/container.xml with the given rootfile elements pasted inside rootfiles; an empty
// argument gives a container that names no package.
ZipEntry container(std::string_view rootfiles) {
  return {"META-INF/container.xml",
          "<?xml version=\"1.0\"?><container version=\"1.0\" "
          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>" +
              std::string(rootfiles) + "</rootfiles></container>"};
}

// Builds an OPF package document whose spine always names the manifest item with id ncx as its
// TOC, whether or not the manifest holds such an item.
std::string opf(std::string_view metadata, std::string_view manifest, std::string_view spine) {
  return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
         "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         std::string(metadata) + "</metadata><manifest>" + std::string(manifest) +
         "</manifest><spine toc=\"ncx\">" + std::string(spine) + "</spine></package>";
}

// Wraps body markup in an XHTML page; the head title reads ignored and never appears in any
// expected output.
std::string chapter(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
         "<head><title>ignored</title></head><body>" +
         std::string(body) + "</body></html>";
}

// Builds one navPoint; inner goes after the content element and before the closing tag, which is
// how child entries are nested.
std::string nav_point(std::string_view label, std::string_view src, std::string_view inner = {}) {
  return "<navPoint><navLabel><text>" + std::string(label) + "</text></navLabel><content src=\"" +
         std::string(src) + "\"/>" + std::string(inner) + "</navPoint>";
}

std::string ncx(std::string_view nav_map) {
  return "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\">"
         "<head/><docTitle><text>Book title</text></docTitle><docAuthor><text>Someone</text>"
         "</docAuthor><navMap>" +
         std::string(nav_map) + "</navMap></ncx>";
}

// Hrefs resolve against the base folder. A leading slash restarts at the archive root, and ., ..
// and doubled slashes are folded. A .. above the root is dropped, so OEBPS/ plus
// ../../../etc/passwd gives etc/passwd. Percent escapes, fragments and backslashes stay as
// written.
TEST(EpubPaths, ResolveHrefAndParentDir) {
  struct Case {
    const char* base;
    const char* href;
    const char* expected;
  } cases[] = {
      {"OEBPS", "Text/ch1.xhtml", "OEBPS/Text/ch1.xhtml"},
      {"OEBPS", "../ch1.xhtml", "ch1.xhtml"},
      {"OEBPS", "/ch1.xhtml", "ch1.xhtml"},
      {"OEBPS", "./a/../b.xhtml", "OEBPS/b.xhtml"},
      {"", "a//./b.xhtml", "a/b.xhtml"},
      {"OEBPS/", "../../../etc/passwd", "etc/passwd"},
      {"OEBPS", "///x.xhtml", "x.xhtml"},
      {"OEBPS", "ch%201.xhtml#f", "OEBPS/ch%201.xhtml#f"},
      {"OEBPS", "a\\b.xhtml", "OEBPS/a\\b.xhtml"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_href(c.base, c.href), c.expected) << c.href;

  // parent_dir drops the last path part; a name with no folder gives the empty string, even after
  // a leading slash.
  EXPECT_EQ(parent_dir("OEBPS/content.opf"), "OEBPS");
  EXPECT_EQ(parent_dir("a/b/toc.ncx"), "a/b");
  EXPECT_EQ(parent_dir("content.opf"), "");
  EXPECT_EQ(parent_dir("/content.opf"), "");
}

TEST(EpubNcx, NestingLabelsAndTargets) {
  // Part One holds Chapter 1; an entry without a label keeps its children at their own depths.
  const std::string nested =
      nav_point("Part One", "p1.xhtml",
                nav_point("Chapter 1", "c1.xhtml#s1") +
                    "<navPoint><navLabel><text>  </text></navLabel><content src=\"blank.xhtml\"/>" +
                    nav_point("Under blank", "u.xhtml") + "</navPoint>");
  EXPECT_EQ(render(parse_epub_ncx(ncx(nested))),
            "[Part One/1/p1.xhtml][Chapter 1/2/c1.xhtml#s1][Under blank/3/u.xhtml]");

  // Nests seven levels from the inside out, L7 first; the expected string caps depth at 6, so L7
  // reports level 6 like its parent.
  std::string deep = nav_point("L7", "7.xhtml");
  for (int level = 6; level >= 1; --level) {
    deep = nav_point("L" + std::to_string(level), std::to_string(level) + ".xhtml", deep);
  }
  EXPECT_EQ(render(parse_epub_ncx(ncx(deep))),
            "[L1/1/1.xhtml][L2/2/2.xhtml][L3/3/3.xhtml][L4/4/4.xhtml][L5/5/5.xhtml]"
            "[L6/6/6.xhtml][L7/6/7.xhtml]");

  // The last "text" and "content" of the navPoint itself count; page lists are not navPoints.
  const std::string odd =
      "<navPoint><navLabel><text>first</text></navLabel><content src=\"a\"/>"
      "<navLabel><text> second \n label </text></navLabel><content/></navPoint>"
      "</navMap><pageList><pageTarget><navLabel><text>1</text></navLabel>"
      "<content src=\"p.xhtml\"/></pageTarget></pageList><navMap>";
  EXPECT_EQ(render(parse_epub_ncx(ncx(odd))), "[second label/1/]");
  // Input that is not XML yields an empty list rather than an error.
  EXPECT_EQ(render(parse_epub_ncx("not xml at all")), "");
}

// Fixture that writes the given entries to book.epub in its own temporary folder, always after a
// mimetype entry, and parses it with Default as the fallback title.
class EpubReader : public ::testing::Test {
 protected:
  Result<DocBlocks> parse(const std::vector<ZipEntry>& entries, ZipLimits limits = {}) {
    auto path = dir_.path() / "book.epub";
    std::vector<ZipEntry> all{{"mimetype", "application/epub+zip", true}};
    all.insert(all.end(), entries.begin(), entries.end());
    test::write_zip(path, all);
    return parse_epub(path, "Default", limits);
  }
  // Turns a failure into an error:-prefixed string, so error cases and good ones are compared the
  // same way.
  std::string read(const std::vector<ZipEntry>& entries) {
    auto r = parse(entries);
    return r ? test::render_blocks(*r) : "error: " + r.error();
  }
  TempDir dir_;
};

TEST_F(EpubReader, ChaptersFollowTheSpineWithTheNcx) {
  // c2 climbs out of OEBPS to the archive root and c3 is absolute from the root. esc keeps its
  // percent escape, so it does not match the entry stored with a space and adds no blocks.
  const std::string manifest =
      "<item id=\"ncx\" href=\"nav/toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "<item id=\"c1\" href=\"Text/ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"gone\" href=\"Text/missing.xhtml\"/>"
      "<item id=\"c2\" href=\"../ch2.xhtml\"/>"
      "<item id=\"esc\" href=\"Text/ch%201.xhtml\"/>"
      "<item id=\"empty\" href=\"Text/empty.xhtml\"/>"
      "<item id=\"c3\" href=\"/OEBPS/ch3.xhtml\"/>";
  // Spine order is reading order: gone names no file and nope names no manifest item, so both add
  // nothing, while c1 is listed twice and read twice.
  const std::string spine =
      "<itemref idref=\"c1\"/><itemref idref=\"gone\"/><itemref idref=\"c2\"/>"
      "<itemref idref=\"nope\"/><itemref idref=\"esc\"/><itemref idref=\"c1\"/>"
      "<itemref idref=\"empty\"/><itemref idref=\"c3\"/>";
  const std::string toc =
      ncx(nav_point("One", "../Text/ch1.xhtml",
                    nav_point("Two", "../../ch2.xhtml#sec3") +
                        nav_point("Lost", "../Text/missing.xhtml")) +
          nav_point("Empty", "../Text/empty.xhtml") + nav_point("Nowhere", "elsewhere.xhtml") +
          nav_point("Three", "/OEBPS/ch3.xhtml") + nav_point("Misfiled", "ch1.xhtml#x"));
  // Blocks come out as 0 Ch 1, 1 a, 2 b, 3 Inside, 4 Ch 1, 5 a, 6 c. NCX hrefs resolve against
  // OEBPS/nav, so ../Text/ch1.xhtml reaches OEBPS/Text/ch1.xhtml and ../../ch2.xhtml reaches
  // ch2.xhtml. Lost is nested under One, hence level 2.
  const std::string result = read({
      container("<rootfile full-path=\"OEBPS/content.opf\" "
                "media-type=\"application/oebps-package+xml\"/>"),
      {"OEBPS/content.opf",
       opf("<dc:title>The Book</dc:title><dc:creator>A. Writer</dc:creator>", manifest, spine)},
      {"OEBPS/nav/toc.ncx", toc},
      {"OEBPS/Text/ch1.xhtml", chapter("<h1>Ch 1</h1><p>a</p>")},
      {"ch2.xhtml", chapter("<p>b</p><h2>Inside</h2>")},
      {"OEBPS/Text/ch 1.xhtml", chapter("<p>escaped</p>")},
      {"OEBPS/Text/empty.xhtml", chapter("")},
      {"OEBPS/ch3.xhtml", chapter("<p>c</p>")},
  });
  // ch1 twice; the NCX points at its second occurrence (block 4). The missing chapter starts
  // where the next one does, the empty one where ch3 does, an unknown target at 0. A target
  // written relative to the wrong folder finds the chapter of that name in a subfolder.
  EXPECT_EQ(result,
            "title=The Book|author=A. Writer|Ch 1|a|b|Inside|Ch 1|a|c"
            "|#One/1/4|#Two/2/2|#Lost/2/2|#Empty/1/6|#Nowhere/1/0|#Three/1/6|#Misfiled/1/4");
}

TEST_F(EpubReader, WithoutNcxTheChaptersHeadingsMakeTheToc) {
  std::string first;
  for (int i = 0; i < 12; ++i) first += "<p>p" + std::to_string(i) + "</p>";
  // The blank dc:title falls back to Default, and of two creators only the last is reported. The
  // manifest's NCX names an absent file, which is not an error: the chapters' headings become the
  // table of contents instead.
  const std::string result = read({
      container("<rootfile full-path=\"content.opf\"/>"),
      {"content.opf",
       opf("<dc:title> </dc:title><dc:creator>First</dc:creator><dc:creator>Second</dc:creator>",
           "<item id=\"a\" href=\"a.xhtml\"/><item id=\"b\" href=\"./b.xhtml\"/>"
           "<item id=\"n\" href=\"missing.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
           "<itemref idref=\"a\"/><itemref idref=\"b\"/>")},
      {"a.xhtml", chapter(first)},
      {"b.xhtml", chapter("<p>x</p><h3>Heading</h3>")},
  });
  EXPECT_TRUE(result.starts_with("title=Default|author=Second|p0|")) << result;
  // a.xhtml fills blocks 0 to 11, so in b.xhtml x is block 12 and the h3 Heading is block 13 at
  // level 3.
  EXPECT_TRUE(result.ends_with("|p11|x|Heading|#Heading/3/13")) << result;
}

TEST_F(EpubReader, PackageErrors) {
  const ZipEntry package{"OEBPS/content.opf", opf("", "", "")};
  // Zip errors come through unchanged. Only the first rootfile counts: when it lacks full-path the
  // book fails even though a later one has it. Names match with their case, so Content.opf does
  // not find content.opf.
  struct Case {
    std::vector<ZipEntry> entries;
    const char* error;
  } cases[] = {
      {{package}, "zip: specified file not found in archive (META-INF/container.xml)"},
      {{container(""), package}, "epub: no rootfile"},
      {{container("<rootfile/><rootfile full-path=\"OEBPS/content.opf\"/>"), package},
       "epub: no rootfile"},
      {{container("<rootfile full-path=\"OEBPS/Content.opf\"/>"), package},
       "zip: specified file not found in archive (OEBPS/Content.opf)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.entries), std::string("error: ") + c.error);

  // A package with no chapters at all is an empty book, not an error.
  EXPECT_EQ(read({container("<rootfile full-path=\"OEBPS/content.opf\"/>"), package}),
            "title=Default|author=");
  // Bytes that start like a Zip header but hold no archive fail in the archive layer, with the
  // reason after the prefix.
  auto not_zip = parse_epub(dir_.write("x.epub", "PK\x03\x04 broken"), "d");
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().starts_with("invalid Zip archive: ")) << not_zip.error();
}

// Every spine reference reads its chapter again, and each read counts toward max_total_bytes. A
// chapter is a little over 2000 bytes, so 3 references stay far below 100000 while 1000 would need
// about 2 MB, and that parse fails.
TEST_F(EpubReader, ARepeatedChapterCountsAgainstTheArchiveLimit) {
  auto book = [](int repeats) {
    std::string spine;
    for (int i = 0; i < repeats; ++i) spine += "<itemref idref=\"c\"/>";
    return std::vector<ZipEntry>{
        container("<rootfile full-path=\"content.opf\"/>"),
        {"content.opf", opf("", "<item id=\"c\" href=\"c.xhtml\"/>", spine)},
        {"c.xhtml", chapter("<p>" + std::string(2000, 'w') + "</p>")},
    };
  };
  ZipLimits limits{.max_entry_bytes = 1 << 20, .max_total_bytes = 100000};
  auto few = parse(book(3), limits);
  ASSERT_TRUE(few) << few.error();
  // Each chapter read gives its single paragraph, so three references give three blocks.
  EXPECT_EQ(few->blocks.size(), 3u);
  auto many = parse(book(1000), limits);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error(), "zip: archive content larger than 100000 bytes in total");
}

// Imports a copy of the stored sample through parse_document and checks title, author, chunk count
// and the shape of the table of contents rather than the exact text.
TEST(EpubImport, RealBookEndToEnd) {
  TempDir dir;
  auto copy = dir.path() / "guide.epub";
  std::filesystem::copy_file(test::test_data("parse/ubuntu-packaging-guide.ru.epub"), copy);
  auto doc = parse_document(copy, SkipConfig{}, 400);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->title, "Ubuntu Packaging Guide");
  EXPECT_EQ(doc->author, "Ubuntu Developers");
  ASSERT_GT(doc->chunks.size(), 100u);
  ASSERT_FALSE(doc->toc.empty());
  EXPECT_EQ(doc->toc[0].title, "Руководство разработчика Ubuntu");
  EXPECT_EQ(doc->toc[0].level, 1);
  EXPECT_EQ(doc->toc[0].chunk, 0u);
  bool nested = false;
  // At least one entry three levels deep shows that nested navPoints survive the pipeline.
  for (const TocEntry& e : doc->toc) nested = nested || e.level == 3;
  EXPECT_TRUE(nested);
  // The book's NCX names its chapters without their folder; its entries still lead into the
  // book, in reading order.
  ASSERT_GT(doc->toc.size(), 3u);
  EXPECT_GT(doc->toc[2].chunk, doc->toc[1].chunk);
  // Its chapters open with the page's navigation links, then the heading.
  bool heading_near = false;
  // Scans at most ten chunks from the entry's start and stops at the end of the chunk list.
  for (std::uint32_t i = doc->toc[2].chunk; i < doc->toc[2].chunk + 10 && i < doc->chunks.size();
       ++i) {
    heading_near = heading_near || doc->chunks[i].text == "2. Подготовка";
  }
  EXPECT_TRUE(heading_near);
  std::string all;
  for (const Chunk& c : doc->chunks) all += c.text + "\n";
  EXPECT_NE(all.find("Welcome to the Ubuntu Packaging and Development Guide!"), std::string::npos);
  EXPECT_NE(all.find("Введение в разработку Ubuntu"), std::string::npos);
}

}  // namespace
}  // namespace zelt
