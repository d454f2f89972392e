#include "pdf/page_furniture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "support/pdf_lines.hpp"

namespace zelt::pdf {
namespace {

using test::pdf_line;

TEST(ParsePageNumber, ReadsWholeLinePageNumbers) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> page;
  } cases[] = {
      {"7", 7},
      {"  7.  ", 7},
      {"- 12 -", 12},
      {"\u2013 12 \u2014", 12},
      {"--12--", 12},
      {"стр. 7", 7},
      {"Стр.7", 7},
      {"стp. 7", 7},  // Cyrillic "ст", Latin "p"
      {"с. 7", 7},
      {"Page 3", 3},
      {"PAGE 3", 3},
      {"p. 7.", 7},
      {"0", 0},
      {"9999", 9999},
      {"7a", std::nullopt},
      {"12345", std::nullopt},
      {"VII", std::nullopt},
      {"7 / 20", std::nullopt},
      {"стр 7", std::nullopt},
      {"с 7", std::nullopt},
      {"Page", std::nullopt},
      {"", std::nullopt},
      {" - ", std::nullopt},
      {"Глава 7", std::nullopt},
      {"page 7 of 20", std::nullopt},
      {"Page7", 7},
      {"p.12..", 12},
      {"\t9\n", 9},
      {"page 7 -", 7},
      {"P.", std::nullopt},
      {"pages 7", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_page_number(c.text), c.page) << c.text;
    // Beyond ASCII (a no-break space is white space too) the text takes the other road.
    EXPECT_EQ(parse_page_number(std::string(c.text) + "\u00A0"), c.page) << c.text;
  }
}

TEST(RunningHeaderKey, HidesDigitsAndWhiteSpaceRuns) {
  EXPECT_EQ(running_header_key("Глава 3.  Методы"), "глава #. методы");
  EXPECT_EQ(running_header_key("Глава 12. Методы"), "глава ##. методы");
  EXPECT_EQ(running_header_key("  Page 7 of 20 "), "page # of ##");
  EXPECT_EQ(running_header_key("Page 8\tof 20"), "page # of ##");
  EXPECT_EQ(running_header_key(""), "");
}

TEST(FindPageNumbers, MarginZonesAreStrict) {
  const std::map<std::uint32_t, double> heights = {{1, 1000.0}};
  const std::vector<PdfLine> lines = {
      pdf_line("top", 0.075 * 1000.0 - 0.01),
      pdf_line("at top edge", 0.075 * 1000.0),
      pdf_line("body", 500.0),
      pdf_line("at bottom edge", 0.885 * 1000.0),
      pdf_line("bottom", 0.885 * 1000.0 + 0.01),
      pdf_line("   ", 990.0),  // blank lines are in no zone
      // Page 2 has no size: 842 high, zones end at 63.15 and begin at 745.17.
      pdf_line("top", 63.1, 72, 12, 2),
      pdf_line("body", 63.2, 72, 12, 2),
      pdf_line("body", 745.1, 72, 12, 2),
      pdf_line("bottom", 745.2, 72, 12, 2),
  };
  const PageNumbering result = find_page_numbers(lines, heights);
  const std::vector<bool> expected = {true,  false, false, false, true,
                                      false, true,  false, false, true};
  EXPECT_EQ(result.in_margin, expected);
}

PdfLine footer(const char* text, std::uint32_t page) {
  return pdf_line(text, 800.0, 300, 10, page);
}

TEST(FindPageNumbers, OffsetVote) {
  const std::map<std::uint32_t, double> heights;
  const struct {
    const char* name;
    std::vector<PdfLine> lines;
    std::int64_t offset;
  } cases[] = {
      {"three votes", {footer("12", 10), footer("- 13 -", 11), footer("14", 12)}, 2},
      {"one vote is not enough", {footer("5", 3)}, 0},
      {"nobody votes", {footer("Chapter one", 3)}, 0},
      // 4 - 1 and 5 - 2 give 3, then 4 - 5 and 5 - 6 give -1: the smaller offset wins.
      {"tie", {footer("4", 1), footer("5", 2), footer("4", 5), footer("5", 6)}, -1},
      {"top zone never votes",
       // The heads would tie at -7 and win if they voted.
       {pdf_line("3", 30, 300, 10, 10), pdf_line("4", 30, 300, 10, 11), footer("5", 3),
        footer("6", 4)},
       2},
      {"the larger count beats the smaller offset",
       {footer("1", 3), footer("2", 4), footer("7", 5), footer("8", 6), footer("9", 7)},
       2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_page_numbers(c.lines, heights).page_number_offset, c.offset) << c.name;
  }
}

std::vector<std::string> texts(const std::vector<PdfLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// Runs both furniture stages over `lines` with A4 pages.
std::vector<std::string> after_furniture(std::vector<PdfLine> lines, std::uint32_t last_page) {
  const PageNumbering numbering = find_page_numbers(lines, {});
  find_running_headers(lines, numbering, last_page);
  return texts(lines);
}

TEST(FindRunningHeaders, RemovesPageNumbersInEitherZone) {
  const std::vector<PdfLine> lines = {
      pdf_line("- 7 -", 30),  pdf_line("стр. 7", 800), pdf_line("Page 7", 800),
      pdf_line("p. 7.", 30),  pdf_line("с. 7", 800),   pdf_line("7.", 800),
      pdf_line("7a", 800),    pdf_line("12345", 800),  pdf_line("VII", 800),
      pdf_line("7 / 20", 30), pdf_line("42", 400),  // a number in the body stays
  };
  EXPECT_EQ(after_furniture(lines, 100),
            (std::vector<std::string>{"7a", "12345", "VII", "7 / 20", "42"}));
}

TEST(FindRunningHeaders, RunningHeadAtThePageCountBoundary) {
  std::vector<PdfLine> lines;
  for (std::uint32_t page : {1u, 5u, 9u}) {
    lines.push_back(pdf_line("Journal of Tests, vol. 3", 30, 72, 9, page));
    lines.push_back(pdf_line("Body text", 400, 72, 12, page));
  }
  // 3 pages of 12 is a quarter: removed. Of 13 it is less: kept.
  EXPECT_EQ(after_furniture(lines, 12),
            (std::vector<std::string>{"Body text", "Body text", "Body text"}));
  EXPECT_EQ(after_furniture(lines, 13).size(), 6u);
  // Two pages are never enough, however short the document.
  lines.resize(4);
  EXPECT_EQ(after_furniture(lines, 2).size(), 4u);
}

TEST(FindRunningHeaders, HeadsAndFeetShareOneCountPerKey) {
  std::vector<PdfLine> lines = {
      pdf_line("Page 1 of 4", 30, 72, 9, 1),   // top
      pdf_line("Page 2 of 4", 800, 72, 9, 2),  // bottom
      pdf_line("Page 3 of 4", 30, 72, 9, 3),
      // "chapter #" on two pages only, and lower than the heads (two pages where heads stand
      // would be a short chapter's head).
      pdf_line("Chapter 1", 45, 72, 9, 1), pdf_line("Chapter 2", 45, 72, 9, 2),
      pdf_line("Chapter 10", 45, 72, 9, 3),  // another key
  };
  EXPECT_EQ(after_furniture(lines, 4),
            (std::vector<std::string>{"Chapter 1", "Chapter 2", "Chapter 10"}));
}

TEST(FindRunningHeaders, RepeatedLinesOutsideTheMarginsStay) {
  std::vector<PdfLine> lines;
  for (std::uint32_t page = 1; page <= 6; ++page) {
    lines.push_back(pdf_line("Exercises", 400, 72, 14, page));
  }
  EXPECT_EQ(after_furniture(lines, 6).size(), 6u);
}

// The edge lines of a long book are read in parts side by side; what is removed must not
// depend on it: numbered heads on alternating sides, bare numbers, chapter heads that change,
// and edge lines that repeat on too few pages to go.
TEST(FindRunningHeaders, EdgeLinesReadOnThreadsAsOnOne) {
  std::vector<PdfLine> lines;
  for (std::uint32_t page = 1; page <= 400; ++page) {
    const std::string number = std::to_string(page + 4);
    const std::string head = page % 2 == 0 ? number + "  A Book of Tests"
                                           : "Chapter " + std::to_string(page / 40) + "  " + number;
    lines.push_back(pdf_line(head, 30, 72, 9, page));
    lines.push_back(
        pdf_line("Body text of the page, long enough to count as body.", 400, 72, 12, page));
    if (page % 3 == 0) lines.push_back(pdf_line(number, 800, 300, 9, page));
    if (page % 97 == 0) lines.push_back(pdf_line("A note at the foot, once", 790, 72, 9, page));
  }
  const PageNumbering numbering = find_page_numbers(lines, {});
  std::vector<PdfLine> one = lines;
  find_running_headers(one, numbering, 400, 1);
  std::vector<PdfLine> four = lines;
  find_running_headers(four, numbering, 400, 4);
  ASSERT_LT(one.size(), lines.size() - 400);
  EXPECT_EQ(texts(four), texts(one));
}

// A line at a page's edge: `text` on `page` at height `y` (A4: the fixed top zone ends at 63.15).
struct EdgeLine {
  std::uint32_t page;
  const char* text;
  double y = 40;
  double size = 9;
  bool spread = false;  // two parts set apart by a wide gap
};

// Pages 1 to `last_page`, each with three body lines from y 140, 14 apart, and `edges` above
// them (or below, past y 168): the texts of the edge lines that stay.
std::vector<std::string> edges_left(std::uint32_t last_page, const std::vector<EdgeLine>& edges) {
  std::vector<PdfLine> lines;
  const auto add = [&](const EdgeLine& e) {
    lines.push_back(pdf_line(e.text, e.y, 72, e.size, e.page));
    lines.back().spread = e.spread;
  };
  for (std::uint32_t page = 1; page <= last_page; ++page) {
    for (const EdgeLine& e : edges) {
      if (e.page == page && e.y < 140) add(e);
    }
    for (int i = 0; i < 3; ++i) {
      lines.push_back(pdf_line("Body text long enough to be measured", 140 + 14 * i, 72, 12, page));
    }
    for (const EdgeLine& e : edges) {
      if (e.page == page && e.y >= 140) add(e);
    }
  }
  std::vector<std::string> left;
  for (std::string& text : after_furniture(std::move(lines), last_page)) {
    if (!text.starts_with("Body text")) left.push_back(std::move(text));
  }
  return left;
}

using Texts = std::vector<std::string>;

struct EdgeCase {
  const char* name;
  std::uint32_t last_page;
  std::vector<EdgeLine> edges;
  Texts left;  // the edge lines that stay
};

void expect_edges_left(std::span<const EdgeCase> cases) {
  for (const EdgeCase& c : cases) {
    EXPECT_EQ(edges_left(c.last_page, c.edges), c.left) << c.name;
  }
}

TEST(FindRunningHeaders, HeadsThatNameTheChapterOnNearbyPages) {
  const EdgeCase cases[] = {
      {"on 3 pages in a row of a long book",
       100,
       {{20, "Chapter 7: Reference"}, {21, "Chapter 7: Reference"}, {22, "Chapter 7: Reference"}},
       {}},
      {"on every other page (left pages)",
       100,
       {{20, "Chapter 7: Reference"}, {22, "Chapter 7: Reference"}, {24, "Chapter 7: Reference"}},
       {}},
      {"on 3 pages far apart",
       100,
       {{10, "Chapter 7: Reference"}, {50, "Chapter 7: Reference"}, {90, "Chapter 7: Reference"}},
       {"Chapter 7: Reference", "Chapter 7: Reference", "Chapter 7: Reference"}},
      {"on 2 pages in a row",
       100,
       {{20, "Chapter 7: Reference"}, {21, "Chapter 7: Reference"}},
       {"Chapter 7: Reference", "Chapter 7: Reference"}},
      {"a run of 3 among the same text spread thin",
       100,
       {{5, "Appendix"}, {40, "Appendix"}, {41, "Appendix"}, {43, "Appendix"}, {90, "Appendix"}},
       {"Appendix", "Appendix"}},
      {"at another height on one of the 3 pages",
       100,
       {{20, "Chapter 7: Reference"},
        {21, "Chapter 7: Reference"},
        {22, "Chapter 7: Reference", 52}},
       {"Chapter 7: Reference", "Chapter 7: Reference", "Chapter 7: Reference"}},
      {"on 2 pages where heads stand on a quarter of the pages",
       40,
       {{1, "Harbour"},
        {2, "Harbour"},
        {3, "Harbour"},
        {4, "Harbour"},
        {5, "Harbour"},
        {6, "Harbour"},
        {7, "Harbour"},
        {8, "Harbour"},
        {9, "Harbour"},
        {10, "Harbour"},
        {11, "Lights"},
        {12, "Lights"},
        {14, "Wind"},
        {30, "Ropes", 52},
        {31, "Ropes", 52}},
       {"Wind", "Ropes", "Ropes"}},
      {"with the page number beside it, at either end",
       100,
       {{20, "Chapter 7: Reference 44"},
        {21, "Chapter 7: Reference 45"},
        {22, "46 Chapter 7: Reference"},
        {23, "Chapter 7: Reference 47"}},
       {}},
  };
  expect_edges_left(cases);
}

TEST(FindRunningHeaders, HeadsKnownByThePageNumberThatRunsWithThePage) {
  const EdgeCase cases[] = {
      // Each section's head stands on one page only; the printed number is 3 ahead throughout.
      {"section heads on pages close together",
       40,
       {{7, "1.2. LIGHTS PART 2 10"}, {9, "1.3. ROPES PART 3 12"}, {11, "2.1. WIND 14"}},
       {}},
      {"section heads on a quarter of the pages",
       40,
       {{4, "Harbour 4"},
        {8, "Lights 8"},
        {12, "Wind 12"},
        {16, "Ropes 16"},
        {20, "Bread 20"},
        {24, "Water 24"},
        {28, "Stones 28"},
        {32, "Tower 32"},
        {36, "Salt 36"},
        {40, "Spray 40"}},
       {}},
      {"roman numbers of the front matter",
       40,
       {{3, "iii CONTENTS"}, {4, "CONTENTS iv"}, {5, "v PREFACE"}},
       {}},
      {"roman numbers in a Cyrillic font's look-alike letters",
       40,
       {{8, "vііі ЗМІСТ"}, {9, "ЗМІСТ іx"}, {10, "x ЗМІСТ"}, {12, "хіі ПЕРЕДМОВА"}},
       {}},
      {"numbers that do not run with the page",
       40,
       {{7, "Lights 3"}, {9, "Ropes 4"}, {11, "Wind 9"}},
       {"Lights 3", "Ropes 4", "Wind 9"}},
      {"on 3 pages far apart",
       40,
       {{5, "Harbour 5"}, {20, "Lights 20"}, {35, "Wind 35"}},
       {"Harbour 5", "Lights 20", "Wind 35"}},
  };
  expect_edges_left(cases);
}

// One head line names the chapter and the section, which changes every page or two: no two
// pages' heads are the same, and a short chapter has one.
TEST(FindRunningHeaders, HeadsThatNameTheChapterAndTheSection) {
  const EdgeCase cases[] = {
      {"a chapter's heads on 3 pages close together",
       100,
       {{20, "ГЛАВА 1. ОПРЕДЕЛЕНИЯ И ОБЗОР 1.3. ЧТО ТАКОЕ DEBIAN?"},
        {21, "ГЛАВА 1. ОПРЕДЕЛЕНИЯ И ОБЗОР 1.5. ЧЕМ DEBIAN ОТЛИЧАЕТСЯ …"},
        {22, "ГЛАВА 1. ОПРЕДЕЛЕНИЯ И ОБЗОР 1.7. КАК ПРОИЗНОСИТСЯ …"}},
       {}},
      {"one head a chapter, on a quarter of the pages",
       12,
       {{2, "CHAPTER 1. DEFINITIONS 1.3. WHAT IS DEBIAN?"},
        {5, "CHAPTER 2. GETTING DEBIAN 2.3. WHERE ARE THE IMAGES?"},
        {8, "CHAPTER 3. CHOOSING … 3.2. BUT WHAT ABOUT KNOPPIX …"},
        {11, "CHAPTER 10. DEBIAN AND THE KERNEL 10.5. WHERE CAN I GET MORE …"}},
       {}},
      {"a label of one word",
       100,
       {{20, "第1章 定義と概要 1.3 Debian とは"},
        {21, "第1章 定義と概要 1.5 なぜ Debian か"},
        {22, "第2章 入手とインストール 2.1 イメージの入手"}},
       {}},
      {"parts set apart, sections without numbers",
       100,
       {{20, "CHAPTER 7. REFERENCE Options", 40, 9, true},
        {21, "CHAPTER 7. REFERENCE Files", 40, 9, true},
        {23, "CHAPTER 8. INDEX Symbols", 40, 9, true}},
       {}},
      // Each shape stays where the heads go.
      {"lines of other shapes at the page top",
       100,
       {{20, "ГЛАВА 1. ОБЗОР 1.3. ЧТО ТАКОЕ DEBIAN?"},
        {21, "ГЛАВА 1. ОБЗОР 1.5. ЧЕМ ОТЛИЧАЕТСЯ …"},
        {22, "ГЛАВА 1. ОБЗОР 1.7. КАК ПРОИЗНОСИТСЯ …"},
        // one part: the numbers that follow are not the label's
        {30, "Question 1. Is 2.3 stable?", 52},
        {31, "Question 2. Where is 3.1?", 52},
        {32, "Question 3. Why 4.0?", 52},
        // no label, only a number
        {40, "1.2. Setup 1.2.1 Disks", 52, 9, true},
        {41, "1.2. Setup 1.2.2 Files", 52, 9, true},
        {42, "1.2. Setup 1.2.3 Users", 52, 9, true},
        // on 3 pages far apart, fewer than a quarter
        {50, "Chapter 9. Index 9.1 Symbols", 52},
        {70, "Chapter 9. Index 9.2 Letters", 52},
        {90, "Chapter 9. Index 9.3 Names", 52}},
       {"Question 1. Is 2.3 stable?", "Question 2. Where is 3.1?", "Question 3. Why 4.0?",
        "1.2. Setup 1.2.1 Disks", "1.2. Setup 1.2.2 Files", "1.2. Setup 1.2.3 Users",
        "Chapter 9. Index 9.1 Symbols", "Chapter 9. Index 9.2 Letters",
        "Chapter 9. Index 9.3 Names"}},
  };
  expect_edges_left(cases);
}

TEST(FindRunningHeaders, LinesStandingApartAtThePageEdge) {
  // The first body line is at 140, 14 below the next: a line at 100 stands apart, one at 126
  // does not. The last body line is at 168.
  std::vector<EdgeLine> heads;
  std::vector<EdgeLine> feet;
  std::vector<EdgeLine> close_heads;
  std::vector<EdgeLine> titles;
  const char* chapters[] = {"Harbour Lights", "The Northern Wind", "Nets and Ropes",
                            "Evening Bread"};
  for (std::uint32_t page = 1; page <= 12; ++page) {
    heads.push_back({page, chapters[(page - 1) / 3], 100, 12});
    feet.push_back({page, "Tales of the Harbour", 230, 12});
    close_heads.push_back({page, "Tales of the Harbour", 126, 12});
    titles.push_back({page, "Exercises", 100, 16});
  }
  const EdgeCase cases[] = {
      {"a head below the fixed zone that repeats", 12, heads, {}},
      {"a foot above the fixed zone that repeats", 12, feet, {}},
      {"a first line that does not repeat",
       12,
       {{1, "Harbour", 100, 12},
        {2, "Lights", 100, 12},
        {3, "Wind", 100, 12},
        {4, "Ropes", 100, 12}},
       {"Harbour", "Lights", "Wind", "Ropes"}},
      {"a line one body line above the body", 12, close_heads, Texts(12, "Tales of the Harbour")},
      {"a heading larger than body text", 12, titles, Texts(12, "Exercises")},
      // A caption at the top of 3 pages in a row of a long book: not where a head stands.
      {"apart on too few pages for a head's place",
       40,
       {{20, "Table 6: Timing", 100, 12},
        {21, "Table 6: Timing", 100, 12},
        {22, "Table 6: Timing", 100, 12}},
       Texts(3, "Table 6: Timing")},
      {"a page number alone that runs with the page",
       40,
       {{3, "3", 230, 12}, {9, "9", 230, 12}, {15, "15", 230, 12}},
       {}},
      {"a page number alone once", 40, {{3, "3", 230, 12}}, {"3"}},
  };
  expect_edges_left(cases);
}

// A class documented in its own source: most long lines are its listing in 8-point type, a few
// are 10-point prose. The head stands apart above them, its row as large as its page number.
TEST(FindRunningHeaders, HeadsAboveASmallTypeListing) {
  const auto heads_left = [](double head_size, int prose_lines) {
    std::vector<PdfLine> lines;
    for (std::uint32_t page = 1; page <= 8; ++page) {
      const std::string number = std::to_string(page);
      lines.push_back(pdf_line(
          page % 2 ? "2. IMPLEMENTATION " + number : number + " THE HARBOUR DOCUMENT CLASSES", 100,
          72, head_size, page));
      double y = 140;
      for (int i = 0; i < prose_lines; ++i, y += 11) {
        lines.push_back(pdf_line("The keeper reads the options first", y, 72, 10, page));
      }
      for (int i = 0; i < 10; ++i, y += 11) {
        lines.push_back(pdf_line("\\def\\hb@len#1{\\setlength{#1}{2pt}}", y, 72, 8, page));
      }
    }
    return std::ranges::count_if(after_furniture(std::move(lines), 8), [](const std::string& t) {
      return t.find("IMPLEMENTATION") != std::string::npos ||
             t.find("DOCUMENT CLASSES") != std::string::npos;
    });
  };
  const struct {
    const char* name;
    double head_size;
    int prose_lines;  // a page
    long left;
  } cases[] = {
      {"as large as the prose beside the listing", 10, 3, 0},
      {"as large as the listing", 8, 0, 0},
      // Long lines of its size, the heads' own among them, are fewer than three a page.
      {"larger than the listing, with one line of prose a page", 10, 1, 8},
      // A large heading that opens each page.
      {"larger than the prose", 14, 3, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(heads_left(c.head_size, c.prose_lines), c.left) << c.name;
  }
}

TEST(FindRunningHeaders, PageNumberBesideARemovedHeadGoesWithIt) {
  std::vector<PdfLine> lines;
  // Heads set apart below the fixed zone on every page, their page numbers as lines of their
  // own on the same baseline; "15" on page 3 does not run with the page.
  const char* numbers[] = {"10", "11", "15", "13"};
  for (std::uint32_t page = 1; page <= 4; ++page) {
    lines.push_back(pdf_line("Chapter 7: Reference", 100, 72, 12, page));
    lines.push_back(pdf_line(numbers[page - 1], 100.5, 500, 12, page));
    for (int i = 0; i < 3; ++i) {
      lines.push_back(pdf_line("Body text long enough to be measured", 140 + 14 * i, 72, 12, page));
    }
    lines.push_back(pdf_line("12", 600, 72, 12, page));  // in the body: stays
  }
  const std::vector<std::string> left = after_furniture(lines, 4);
  EXPECT_EQ(std::ranges::count(left, "Chapter 7: Reference"), 0);
  EXPECT_EQ(std::ranges::count(left, "12"), 4);
  EXPECT_EQ(left.size(), 16u);
}

}  // namespace
}  // namespace zelt::pdf
