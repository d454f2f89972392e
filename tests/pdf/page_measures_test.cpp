#include "pdf/page_measures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "support/pdf_lines.hpp"

namespace zelt::pdf {
namespace {

using test::pdf_line;

const std::string kLong = "twenty characters ok";  // exactly 20
const std::string kShort = "nineteen characters";  // 19

TEST(BodyFontSize, MedianOfLongLines) {
  const struct {
    const char* name;
    std::vector<PdfLine> lines;
    double body;
  } cases[] = {
      {"no lines", {}, 12.0},
      {"only short lines", {pdf_line(kShort, 0, 72, 9), pdf_line("x", 10, 72, 9)}, 12.0},
      {"upper middle of an even count",
       {pdf_line(kLong, 0, 72, 12), pdf_line(kLong, 0, 72, 10), pdf_line(kLong, 0, 72, 11),
        pdf_line(kLong, 0, 72, 10), pdf_line(kShort, 0, 72, 30)},
       11.0},
      {"20 characters, not bytes", {pdf_line("двадцать символов ок", 0, 72, 9)}, 9.0},
      {"median below 3", {pdf_line(kLong, 0, 72, 2.9)}, 12.0},
      {"median of exactly 3", {pdf_line(kLong, 0, 72, 3.0)}, 3.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(body_font_size(c.lines), c.body) << c.name;
}

// Long lines on one page whose successive steps are `gaps`.
std::vector<PdfLine> stepped(const std::vector<double>& gaps, std::uint32_t page = 1) {
  std::vector<PdfLine> lines = {pdf_line(kLong, 100, 72, 12, page)};
  for (double gap : gaps) lines.push_back(pdf_line(kLong, lines.back().y + gap, 72, 12, page));
  return lines;
}

TEST(LinePitch, ThirtiethPercentileOfTheBand) {
  EXPECT_DOUBLE_EQ(line_pitch({}, 12.0), 15.6);
  EXPECT_DOUBLE_EQ(line_pitch(stepped({14, 24, 12, 13, 20, 12, 13, 14, 12, 13}), 12.0), 13.0);
  // The band (3.6, 36) is open at both ends.
  EXPECT_DOUBLE_EQ(line_pitch(stepped({36.0, 3.6}), 12.0), 15.6);
  EXPECT_DOUBLE_EQ(line_pitch(stepped({35.9}), 12.0), 35.9);
  // Never below 1.0.
  EXPECT_DOUBLE_EQ(line_pitch(stepped({0.95}), 3.0), 1.0);
}

// Lines put at whole CSS pixels show one step as two values 0.75 pt apart; the pitch is the
// shorter wherever a tenth of the steps take it, whatever share of each the pages hold.
TEST(LinePitch, ShorterOfTwoStepsAPixelApart) {
  const struct {
    const char* name;
    std::vector<double> gaps;
    double pitch;
  } cases[] = {
      {"the shorter a third",
       {16.5, 15.75, 16.5, 16.5, 23.25, 16.5, 15.75, 16.5, 23.25, 15.75},
       15.75},
      {"the shorter a fifth, below the 30th percentile",
       {16.5, 15.75, 16.5, 16.5, 23.25, 16.5, 15.75, 16.5, 23.25, 16.5},
       15.75},
      {"the shorter rounded apart",
       {16.5, 15.76, 16.5, 16.5, 16.5, 15.74, 16.5, 16.5, 16.5, 16.5, 16.5},
       15.74},
      {"a single shorter one is no step",
       {16.5, 15.75, 16.5, 16.5, 23.25, 16.5, 16.5, 16.5, 23.25, 16.5, 16.5},
       16.5},
      {"odd shorter ones, none common",
       {16.5, 15.8, 16.5, 16.0, 16.5, 16.2, 16.5, 16.5, 16.5, 16.5, 16.5},
       16.5},
      {"less than a pixel shorter",
       {12.0, 11.75, 12.0, 12.0, 11.75, 12.0, 12.0, 11.75, 12.0, 12.0},
       12.0},
      {"more than a pixel shorter",
       {16.5, 15.6, 16.5, 15.6, 16.5, 16.5, 16.5, 16.5, 16.5, 16.5},
       16.5},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(line_pitch(stepped(c.gaps), 12.0), c.pitch, 1e-9) << c.name;
  }
}

TEST(LinePitch, OnlyNeighbouringLongLinesOfOnePage) {
  std::vector<PdfLine> lines = stepped({14.0});
  lines.push_back(pdf_line(kLong, 114.0 + 13.0, 72, 12, 2));  // next page
  lines.push_back(pdf_line(kShort, 127.0 + 13.0, 72, 12, 2));
  lines.push_back(pdf_line(kLong, 140.0 + 13.0, 72, 12, 2));  // after a short line
  EXPECT_DOUBLE_EQ(line_pitch(lines, 12.0), 14.0);
}

TEST(LeftMargins, SmallestStartOfLinesWithThreeCharacters) {
  const std::vector<PdfLine> lines = {
      pdf_line("abc", 0, 80, 12, 1),
      pdf_line("ab", 0, 10, 12, 1),  // too short to count
      pdf_line("abcd", 0, 72, 12, 1),
      pdf_line("ab", 0, 50, 12, 2),  // page 2 has no entry
      pdf_line("абв", 0, -std::numeric_limits<double>::infinity(), 12, 3),
  };
  const auto margins = left_margins(lines);
  EXPECT_EQ(margins, (std::map<std::uint32_t, double>{{1, 72.0}, {3, 0.0}}));
  EXPECT_DOUBLE_EQ(left_margin(margins, 2), 0.0);
}

// The text's right edge is the median right end of the lines of 20 characters or more, per page
// and column. A narrow column of right-to-left text, set flush right, holds few such lines: where
// it holds none, its lines of right-to-left letters set the edge; lines of other letters never do.
TEST(TextRightEdges, MedianEndOfLongLinesOrOfRightToLeftLines) {
  const auto line = [](const std::string& text, double x_right, std::uint32_t page,
                       bool right_to_left) {
    PdfLine l = pdf_line(text, 0, 10, 12, page);
    l.x_right = x_right;
    if (right_to_left) l.shown = std::make_shared<const PdfShownLine>();
    return l;
  };
  const std::vector<PdfLine> lines = {
      // Page 1: long lines set the edge, a short right-to-left line beyond it does not.
      line(kLong, 500, 1, false),
      line(kLong, 520, 1, false),
      line(kLong, 520, 1, true),
      line("שלום", 560, 1, true),
      // Page 2: only short right-to-left lines, and one of two letters, which does not count.
      line("ממשק המשתמש", 141, 2, true),
      line("שנקראת", 141, 2, true),
      line("GTK.", 141, 2, true),
      line("בעזרת", 120, 2, true),
      line("אב", 90, 2, true),
      // Page 3: only short lines of left-to-right letters.
      line("a short line", 300, 3, false),
  };
  const auto edges = text_right_edges(lines);
  EXPECT_EQ(edges, (std::map<std::pair<std::uint32_t, std::uint8_t>, double>{{{1, 0}, 520.0},
                                                                             {{2, 0}, 141.0}}));
}

// The faces the text is set in hold at least a third of what the most used face holds; code set
// in a typewriter face does not count, and a face not known is none.
TEST(TextFaces, FacesHoldingAGoodShareOfTheText) {
  const auto line = [](std::uint32_t face, std::size_t chars, bool monospaced = false,
                       bool face_monospaced = false) {
    PdfLine l = pdf_line(std::string(chars, 'a'), 0);
    l.face = face;
    l.monospaced = monospaced;
    l.face_monospaced = monospaced || face_monospaced;
    return l;
  };
  const struct {
    const char* name;
    std::vector<PdfLine> lines;
    std::vector<std::uint32_t> faces;
  } cases[] = {
      {"no face known", {line(0, 90)}, {}},
      {"the body and a title's face", {line(7, 300), line(9, 60), line(7, 40)}, {7}},
      {"prose between listings", {line(3, 300), line(5, 100)}, {3, 5}},
      {"code in a typewriter face outweighs the prose",
       {line(3, 900, true), line(5, 100), line(9, 20)},
       {5}},
      {"numbered code lines, the code in a typewriter face, outweigh the prose",
       {line(3, 900, false, true), line(5, 100), line(9, 20)},
       {5}},
      {"a face not known holds nothing", {line(0, 900), line(5, 100), line(9, 20)}, {5}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_faces(c.lines), c.faces) << c.name;
}

TEST(IndentStep, SevenTenthsOfTheBodyAtLeastThree) {
  EXPECT_NEAR(indent_step(12.0), 8.4, 1e-12);
  EXPECT_DOUBLE_EQ(indent_step(4.0), 3.0);
}

}  // namespace
}  // namespace zelt::pdf
