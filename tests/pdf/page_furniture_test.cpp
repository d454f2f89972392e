#include "pdf/page_furniture.hpp"

#include <gtest/gtest.h>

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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_page_number(c.text), c.page) << c.text;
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
  find_running_headers(lines, numbering.in_margin, last_page);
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
      pdf_line("Chapter 1", 30, 72, 9, 1),  // "chapter #" on two pages only
      pdf_line("Chapter 2", 30, 72, 9, 2),
      pdf_line("Chapter 10", 30, 72, 9, 3),  // another key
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

}  // namespace
}  // namespace zelt::pdf
