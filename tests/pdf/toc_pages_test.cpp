#include "pdf/toc_pages.hpp"

#include <gtest/gtest.h>

#include "support/pdf_lines.hpp"

namespace zelt::pdf {
namespace {

using test::pdf_line;

using Entry = std::optional<std::pair<std::string, std::uint32_t>>;

TEST(TocMatchKey, KeepsLettersAndDigitsLowerCased) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.2 Методы", "12методы"},
      {"Table of Contents", "tableofcontents"},
      {"ОГЛАВЛЕНИЕ:", "оглавление"},
      {"Глава IV — «Итоги» ½", "главаivитоги½"},  // No (½) is kept, punctuation is not
      {"... --- ...", ""},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(toc_match_key(text), key) << text;
}

TEST(StripTocNumbering, RemovesOnlyALeadingNumberRun) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.2. Методы", "Методы"},  {"  3 Results ", "Results"}, {"1.2.3", "1.2.3"},
      {"IV. Итоги", "IV. Итоги"}, {"Введение", "Введение"},    {"12 ", "12"},
      {"2.\tTabbed", "Tabbed"},  // a tab ends the run and is then trimmed away
  };
  for (const auto& [text, stripped] : cases) EXPECT_EQ(strip_toc_numbering(text), stripped) << text;
}

TEST(ParseTocEntry, LeaderAndBarePageForms) {
  struct Case {
    std::string text;
    Entry leader;
    Entry bare;
  };
  const std::vector<Case> cases = {
      {"Введение ........ 3", Entry{{"Введение", 3}}, Entry{{"Введение ........", 3}}},
      {"Введение.........3", Entry{{"Введение", 3}}, Entry{{"Введение.........", 3}}},
      {"1.2 Методы исследования . . . 15", Entry{{"1.2 Методы исследования", 15}},
       Entry{{"1.2 Методы исследования . . .", 15}}},
      {"Итоги · · · 102  ", Entry{{"Итоги", 102}}, Entry{{"Итоги · · ·", 102}}},
      {"Итоги……7", Entry{{"Итоги", 7}}, Entry{{"Итоги……", 7}}},
      {"Введение 3", std::nullopt, Entry{{"Введение", 3}}},           // one blank is no leader
      {"Summary ..1234", std::nullopt, Entry{{"Summary ..1", 234}}},  // three digits at most
      {"Итоги", std::nullopt, std::nullopt},
      {"Abc .... 4", std::nullopt, Entry{{"Abc ....", 4}}},  // a title needs 4 characters
      {"1.2 .... 4", std::nullopt, std::nullopt},            // and 3 letters
      {".... 12", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_leader_entry(c.text), c.leader) << c.text;
    EXPECT_EQ(parse_bare_page_entry(c.text), c.bare) << c.text;
  }
}

// A contents page: the heading, then `items` one line each, 14 units apart on page 2.
std::vector<PdfLine> contents_page(const std::string& heading,
                                   const std::vector<std::string>& items) {
  std::vector<PdfLine> lines = {pdf_line("Предисловие к изданию", 80, 72, 12, 1),
                                pdf_line(heading, 100, 72, 12, 2)};
  double y = 130;
  for (const auto& item : items) {
    lines.push_back(pdf_line(item, y, 72, 12, 2));
    y += 14;
  }
  return lines;
}

std::vector<std::string> titles(const std::vector<PdfTocItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.title);
  return out;
}

TEST(FindTocPages, RecognisesTheContentsHeading) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Table of Contents", true}, {"СОДЕРЖАНИЕ", true},
      {"Оглавление:", true},       {"  contents  ", true},
      {"1. Contents", false},      {"Contents of this very long line that goes on", false},
  };
  for (const auto& [heading, found] : cases) {
    const auto items =
        find_toc_pages(contents_page(heading, {"Введение ........ 3", "Методы ........ 5"}), 12);
    EXPECT_EQ(items.size(), found ? 2u : 0u) << heading;
  }
}

TEST(FindTocPages, ReadsItemsWithLevelsAndContinuations) {
  const auto items = find_toc_pages(contents_page("Содержание",
                                                  {
                                                      "Введение ........ 3",
                                                      "",
                                                      "1.2 Методы исследования . . . 15",
                                                      "Обзор литературы по теме",
                                                      "и постановка задачи ....... 21",
                                                      "Применение 30",
                                                      "на практике",
                                                      "2.1.3 Итоги ... 40",
                                                  }),
                                    12);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(titles(items), (std::vector<std::string>{
                               "Введение",
                               "1.2 Методы исследования",
                               "Обзор литературы по теме и постановка задачи",
                               "Применение на практике",
                               "2.1.3 Итоги",
                           }));
  EXPECT_EQ(items[0].page, 3u);
  EXPECT_EQ(items[0].level, 1);
  EXPECT_EQ(items[1].page, 15u);
  EXPECT_EQ(items[1].level, 2);
  EXPECT_EQ(items[2].page, 21u);
  EXPECT_EQ(items[3].page, 30u);
  EXPECT_EQ(items[4].level, 3);
}

TEST(FindTocPages, GivesNothingForFewerThanTwoItems) {
  // Page numbers without leaders: each line becomes the pending title of the next, and the
  // last one still waits when the list ends.
  EXPECT_TRUE(
      find_toc_pages(contents_page("Contents", {"Введение 3", "Методы 5", "Итоги 9"}), 12).empty());
  EXPECT_TRUE(find_toc_pages(contents_page("Contents", {"Введение ..... 3"}), 12).empty());
  EXPECT_TRUE(find_toc_pages({pdf_line("Введение ..... 3", 100), pdf_line("Итоги ..... 9", 120)},
                             12)
                  .empty());  // no contents heading
}

TEST(FindTocPages, StopsAtTheEndOfTheList) {
  const std::string long_line(91, 'x');
  struct Case {
    const char* what;
    PdfLine stop;
  };
  const std::vector<Case> cases = {
      {"a line in capitals", pdf_line("ГЛАВА ПЕРВАЯ", 160, 72, 12, 2)},
      {"a large line", pdf_line("Глава первая", 160, 72, 14.7, 2)},
      {"a long line with nothing carried", pdf_line(long_line, 160, 72, 12, 2)},
      {"a line three pages on", pdf_line("Заключение ...... 9", 160, 72, 12, 5)},
  };
  for (const auto& c : cases) {
    auto lines = contents_page("Contents", {"Введение ..... 3", "Методы ..... 5"});
    lines.push_back(c.stop);
    lines.push_back(pdf_line("Итоги ..... 7", 180, 72, 12, c.stop.page));
    EXPECT_EQ(find_toc_pages(lines, 12).size(), 2u) << c.what;
  }
  // Short capitals ("II") and a line two pages on do not end it.
  auto lines = contents_page("Contents", {"Введение ..... 3", "II"});
  lines.push_back(pdf_line("Итоги ..... 7", 100, 72, 12, 4));
  EXPECT_EQ(find_toc_pages(lines, 12).size(), 2u);
}

PdfParagraph para(std::string text, std::uint32_t page) {
  PdfParagraph p;
  p.text = std::move(text);
  p.page = page;
  return p;
}

TEST(LocateTocItem, SearchesFromThePrintedPageLessTheOffset) {
  const std::vector<PdfParagraph> paragraphs = {
      para("Методы на первой странице", 1),  // 0
      para("Текст", 12),                     // 1
      para("Методы на двенадцатой", 12),     // 2
      para("Текст тринадцатой", 13),         // 3
      para("Методы на четырнадцатой", 14),   // 4
      para("1. Введение", 20),               // 5
      para("Первый абзац страницы", 21),     // 6
      para("1. Введение", 21),               // 7
  };
  struct Case {
    const char* what;
    PdfTocItem item;
    std::int64_t offset;
    std::optional<std::size_t> found;
  };
  const std::vector<Case> cases = {
      {"pages 13 to 15 for printed 15 at offset 2", {"1.2 Методы", 15, 2}, 2, 4},
      {"the target page first", {"Методы", 12, 1}, 0, 2},
      {"offset above the printed page: anywhere", {"Методы", 1, 1}, 2, 0},
      {"no title match: the target page's first paragraph", {"Введение", 21, 1}, 0, 6},
      {"a target page beyond the last: anywhere", {"Текст тринадцатой", 40, 1}, 0, 3},
      {"nowhere", {"Выводы", 40, 1}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locate_toc_item(c.item, paragraphs, c.offset, 21), c.found) << c.what;
  }
}

TEST(MergeToc, ContentsItemsReplaceTheHeadingsTheyName) {
  const std::vector<PdfParagraph> paragraphs = {
      para("Содержание", 1),
      para("Введение ..... 2", 1),
      para("Методы ..... 3", 1),
      para("ВВЕДЕНИЕ", 2),
      para("Текст введения", 2),
      para("Методы и приёмы", 3),
      para("Приложение без номера", 3),
  };
  const std::vector<BlockTocEntry> from_blocks = {
      {"Содержание", 1, 0}, {"ВВЕДЕНИЕ", 1, 3}, {"Приложение без номера", 1, 6}};
  const std::vector<PdfTocItem> items = {{"1. Введение", 2, 1}, {"2. Методы", 3, 1}};
  const auto toc = merge_toc(from_blocks, items, paragraphs, 0, 3);
  ASSERT_EQ(toc.size(), 3u);
  EXPECT_EQ(toc[0].title, "1. Введение");
  EXPECT_EQ(toc[0].block, 3u);
  EXPECT_EQ(toc[1].title, "2. Методы");
  EXPECT_EQ(toc[1].block, 5u);
  EXPECT_EQ(toc[2].title, "Приложение без номера");
  EXPECT_EQ(toc[2].block, 6u);
}

TEST(MergeToc, WithoutItemsOnlySortsAndDropsRepeats) {
  const std::vector<BlockTocEntry> from_blocks = {{"Методы", 1, 4},
                                                  {"Введение", 1, 1},
                                                  {"Содержание", 1, 0},
                                                  {"ВВЕДЕНИЕ", 2, 2},
                                                  {"Введение", 1, 1}};
  const auto toc = merge_toc(from_blocks, {}, {}, 0, 1);
  ASSERT_EQ(toc.size(), 3u);
  EXPECT_EQ(toc[0].title, "Содержание");
  EXPECT_EQ(toc[1].title, "Введение");  // of the run Введение, Введение, ВВЕДЕНИЕ the first
  EXPECT_EQ(toc[1].block, 1u);
  EXPECT_EQ(toc[2].title, "Методы");
}

TEST(IsUnlistedHeading, ComparesWithoutNumbering) {
  const std::set<std::string> keys = {"введение", "методы"};
  EXPECT_FALSE(is_unlisted_heading(keys, "1. ВВЕДЕНИЕ"));
  EXPECT_FALSE(is_unlisted_heading(keys, "Table of contents"));
  EXPECT_TRUE(is_unlisted_heading(keys, "Приложение"));
  EXPECT_TRUE(is_unlisted_heading(keys, "IV. Методы"));  // roman numbering is not stripped
}

}  // namespace
}  // namespace zelt::pdf
