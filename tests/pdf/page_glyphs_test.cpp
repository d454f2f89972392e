#include "pdf/page_glyphs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

#include "support/pdf_writer.hpp"

namespace zelt::pdf {
namespace {

std::shared_ptr<const std::string> many_pages(int count) {
  std::vector<test::PdfPageSpec> pages;
  for (int p = 1; p <= count; ++p) {
    std::string content;
    for (int line = 0; line < 20; ++line) {
      content +=
          test::show_text("/F1", 10, "1 0 0 1 72 " + std::to_string(700 - 14 * line),
                          "(page " + std::to_string(p) + " line " + std::to_string(line) + ")");
    }
    // Every third page is empty and every fifth a different size: both must survive merging.
    pages.push_back({p % 3 == 0 ? "" : content, p % 5 == 0 ? "0 0 300 400" : "0 0 612 792"});
  }
  return std::make_shared<const std::string>(test::simple_pdf(pages));
}

void expect_same(const GlyphCollector& a, const GlyphCollector& b) {
  EXPECT_EQ(a.page_sizes, b.page_sizes);
  auto la = build_lines(a.glyphs), lb = build_lines(b.glyphs);
  ASSERT_EQ(la.size(), lb.size());
  for (std::size_t i = 0; i < la.size(); ++i) {
    EXPECT_EQ(la[i].text, lb[i].text);
    EXPECT_EQ(la[i].page, lb[i].page);
    EXPECT_EQ(la[i].y, lb[i].y);
  }
}

TEST(CollectDocumentGlyphs, WorkersGiveTheOnePassResult) {
  auto bytes = many_pages(23);
  auto doc = open_pdf_bytes(bytes);
  ASSERT_TRUE(doc) << doc.error();
  PdfOpener reopen = [bytes] { return open_pdf_bytes(bytes); };
  auto one = collect_document_glyphs(*doc, reopen, 1);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->page_sizes.size(), 23u);
  EXPECT_EQ(build_lines(one->glyphs).front().text, "page 1 line 0");
  for (unsigned threads : {2u, 4u, 64u}) {
    SCOPED_TRACE(threads);
    auto many = collect_document_glyphs(*doc, reopen, threads);
    ASSERT_TRUE(many) << many.error();
    expect_same(*one, *many);
  }
}

TEST(CollectDocumentGlyphs, WorkersThatCannotOpenLeaveThePagesToTheOthers) {
  auto bytes = many_pages(9);
  auto doc = open_pdf_bytes(bytes);
  ASSERT_TRUE(doc);
  std::atomic<int> calls{0};
  PdfOpener broken = [&calls]() -> Result<PdfDocument> {
    ++calls;
    return fail("no handle");
  };
  auto many = collect_document_glyphs(*doc, broken, 4);
  ASSERT_TRUE(many) << many.error();
  EXPECT_EQ(calls.load(), 3);
  expect_same(*collect_document_glyphs(*doc, {}, 1), *many);
}

TEST(CollectDocumentLines, PageByPageGivesTheLinesOfAllGlyphs) {
  auto bytes = many_pages(23);
  auto doc = open_pdf_bytes(bytes);
  ASSERT_TRUE(doc) << doc.error();
  PdfOpener reopen = [bytes] { return open_pdf_bytes(bytes); };
  auto glyphs = collect_document_glyphs(*doc, reopen, 1);
  ASSERT_TRUE(glyphs) << glyphs.error();
  auto expected = build_lines(glyphs->glyphs);
  for (unsigned threads : {1u, 2u, 4u, 64u}) {
    SCOPED_TRACE(threads);
    auto got = collect_document_lines(*doc, reopen, threads);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->page_sizes, glyphs->page_sizes);
    ASSERT_EQ(got->lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const PdfLine &a = got->lines[i], &b = expected[i];
      EXPECT_EQ(std::tie(a.text, a.page, a.y, a.x_left, a.x_right, a.size),
                std::tie(b.text, b.page, b.y, b.x_left, b.x_right, b.size));
    }
  }
}

// Ten pages of one line each ("page 1" ...); page `damaged` (from 1) damaged as `damage` says.
// With `kids_per_node`, the pages go under /Pages nodes of that many.
std::string ten_pages(int damaged, test::PageDamage damage, int kids_per_node = 0) {
  std::vector<test::PdfPageSpec> pages;
  for (int p = 1; p <= 10; ++p) {
    pages.push_back(
        {test::show_text("/F1", 10, "1 0 0 1 72 700", "(page " + std::to_string(p) + ")")});
    if (p == damaged) pages.back().damage = damage;
  }
  test::SimplePdfOptions options;
  options.kids_per_node = kids_per_node;
  return test::simple_pdf(pages, options);
}

// The lines of every page, one reader or several; checks that the document opens.
std::vector<Result<DocumentLines>> lines_by(const std::string& pdf) {
  auto bytes = std::make_shared<const std::string>(pdf);
  auto doc = open_pdf_bytes(bytes);
  EXPECT_TRUE(doc) << doc.error();
  std::vector<Result<DocumentLines>> out;
  if (!doc) return out;
  EXPECT_EQ(doc->page_count(), 10u);
  PdfOpener reopen = [bytes] { return open_pdf_bytes(bytes); };
  for (unsigned threads : {1u, 3u}) out.push_back(collect_document_lines(*doc, reopen, threads));
  return out;
}

std::vector<std::pair<std::uint32_t, std::string>> page_texts(const DocumentLines& lines) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (const auto& line : lines.lines) out.emplace_back(line.page, line.text);
  return out;
}

// A damaged page is named by its own place in the document, whatever the damage, and every
// other page is read, by one worker or several. The library does not fail a page whose content
// is damaged, and it numbers the pages after a page-tree entry it cannot use one lower.
TEST(CollectDocumentLines, ADamagedPageIsNamedByItsOwnNumber) {
  using test::PageDamage;
  struct Case {
    const char* name;
    std::string pdf;
    std::uint32_t damaged;
  };
  const Case cases[] = {
      {"content that does not inflate", ten_pages(3, PageDamage::garbage_flate), 3},
      {"contents naming a missing object", ten_pages(3, PageDamage::missing_contents), 3},
      {"a font naming a missing object", ten_pages(3, PageDamage::missing_font), 3},
      {"broken operators", ten_pages(3, PageDamage::broken_operators), 3},
      {"a page object that is an array", ten_pages(3, PageDamage::not_a_dictionary), 3},
      {"the first page an array", ten_pages(1, PageDamage::not_a_dictionary), 1},
      {"the last page an array", ten_pages(10, PageDamage::not_a_dictionary), 10},
      {"the tree naming a missing object",
       test::with_missing_page(ten_pages(0, PageDamage::none), 2), 3},
      {"a /Kids entry naming its own node", ten_pages(3, PageDamage::kids_loop), 3},
      {"a /Kids entry naming its own node, a level below the root",
       ten_pages(3, PageDamage::kids_loop, 4), 3},
      // Checked against the node that holds it alone, the loop runs through the root once more
      // and the wrong page is named.
      {"a /Kids entry naming the node above its own",
       ten_pages(3, PageDamage::kids_loop_to_root, 4), 3},
      {"contents naming a font dictionary", ten_pages(3, PageDamage::contents_a_font), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::uint32_t, std::string>> expected;
    for (std::uint32_t p = 1; p <= 10; ++p) {
      if (p != c.damaged) expected.emplace_back(p, "page " + std::to_string(p));
    }
    const auto read = lines_by(c.pdf);
    ASSERT_EQ(read.size(), 2u);
    for (const auto& got : read) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(page_texts(*got), expected);
      EXPECT_EQ(got->unreadable_pages, std::vector<std::uint32_t>{c.damaged});
    }
  }
}

// Damage that poppler repairs loses nothing: every page reads as in the undamaged file, and none
// is named.
TEST(CollectDocumentLines, DamageThatIsRepairedNamesNoPage) {
  using test::PageDamage;
  auto whole = lines_by(ten_pages(0, PageDamage::none));
  ASSERT_TRUE(!whole.empty() && whole[0]) << "the undamaged file";
  const auto expected = page_texts(*whole[0]);
  ASSERT_EQ(expected.size(), 10u);
  struct Case {
    const char* name;
    PageDamage damage;
  };
  const Case cases[] = {
      {"a /Length short of the data", PageDamage::short_length},
      {"a /Length running into the next object", PageDamage::long_length},
      {"a cross-reference entry pointing into another stream", PageDamage::entry_in_stream},
      {"a cross-reference entry a few bytes off", PageDamage::entry_off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = lines_by(ten_pages(3, c.damage));
    ASSERT_EQ(read.size(), 2u);
    for (const auto& got : read) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(page_texts(*got), expected);
      EXPECT_EQ(got->unreadable_pages, std::vector<std::uint32_t>{});
    }
  }
}

// A graphics state missing from the page's resources (seen in real files made by TeX) is
// skipped by the library and costs no text: the page is read whole.
TEST(CollectDocumentLines, AMissingGraphicsStateNamesNoPage) {
  std::vector<test::PdfPageSpec> pages = {
      {"/GS9 gs\n" + test::show_text("/F1", 10, "1 0 0 1 72 700", "(shaded)")},
  };
  auto doc = open_pdf_bytes(std::make_shared<const std::string>(test::simple_pdf(pages)));
  ASSERT_TRUE(doc) << doc.error();
  auto got = collect_document_lines(*doc, {}, 1);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->lines.size(), 1u);
  EXPECT_EQ(got->lines[0].text, "shaded");
  EXPECT_EQ(got->unreadable_pages, std::vector<std::uint32_t>{});
}

// What the library could draw of a damaged page is kept: text shown before the damage.
TEST(CollectDocumentLines, APageReadInPartKeepsWhatWasRead) {
  std::vector<test::PdfPageSpec> pages = {
      {test::show_text("/F1", 10, "1 0 0 1 72 700", "(before)") + "1 2 3 Tx\n" +
       test::show_text("/F1", 10, "1 0 0 1 72 680", "(after)")},
      {test::show_text("/F1", 10, "1 0 0 1 72 700", "(whole)")},
  };
  auto bytes = std::make_shared<const std::string>(test::simple_pdf(pages));
  auto doc = open_pdf_bytes(bytes);
  ASSERT_TRUE(doc) << doc.error();
  auto got = collect_document_lines(*doc, {}, 1);
  ASSERT_TRUE(got) << got.error();
  std::vector<std::string> texts;
  for (const auto& line : got->lines) texts.push_back(line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"before", "after", "whole"}));
  EXPECT_EQ(got->unreadable_pages, std::vector<std::uint32_t>{1});
}

}  // namespace
}  // namespace zelt::pdf
