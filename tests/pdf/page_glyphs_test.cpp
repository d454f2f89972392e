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

// Three pages of one line each ("page 1" ...), the page tree's entry `damaged` broken.
std::shared_ptr<const std::string> with_missing_page(int damaged) {
  std::vector<test::PdfPageSpec> pages;
  for (int p = 1; p <= 3; ++p)
    pages.push_back(
        {test::show_text("/F1", 10, "1 0 0 1 72 700", "(page " + std::to_string(p) + ")")});
  return std::make_shared<const std::string>(
      test::with_missing_page(test::simple_pdf(pages), damaged));
}

// A page the library cannot give is left out and named; every other page is read, by one
// worker or several. The library numbers the pages its tree gives in order, so the page it
// cannot give is the last one, whichever entry of the tree is damaged.
TEST(CollectDocumentLines, AnUnreadablePageIsNamedAndTheOthersRead) {
  struct Case {
    int damaged;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, {"page 2", "page 3"}},
      {1, {"page 1", "page 3"}},
      {2, {"page 1", "page 2"}},
  };
  for (const auto& c : cases) {
    auto bytes = with_missing_page(c.damaged);
    auto doc = open_pdf_bytes(bytes);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->page_count(), 3u);
    PdfOpener reopen = [bytes] { return open_pdf_bytes(bytes); };
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(c.damaged) + " on " + std::to_string(threads));
      auto got = collect_document_lines(*doc, reopen, threads);
      ASSERT_TRUE(got) << got.error();
      std::vector<std::string> texts;
      for (const auto& line : got->lines) texts.push_back(line.text);
      EXPECT_EQ(texts, c.lines);
      EXPECT_EQ(got->unreadable_pages, std::vector<std::uint32_t>{3});
    }
  }
}

}  // namespace
}  // namespace zelt::pdf
