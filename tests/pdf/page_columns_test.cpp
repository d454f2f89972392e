#include "pdf/page_columns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "support/pdf_glyphs.hpp"

namespace zelt::pdf {
namespace {

using test::set_text;  // 10-point glyphs 5 wide unless told

// 40 characters, 32 of them letters: a line of body text in a column 200 wide.
std::string body(char column, int n) {
  std::string line = std::string(1, column) + std::to_string(n);
  line += " wwww xxxx yyyy zzzz wwww xxxx yyyy zz";
  return line.substr(0, 40);
}

struct Line {
  std::string text;
  int column;
};

std::vector<Line> read(const std::vector<PdfGlyph>& glyphs) {
  std::vector<Line> out;
  for (const PdfLine& l : build_lines(glyphs)) out.push_back({l.text, l.column});
  return out;
}

bool operator==(const Line& a, const Line& b) {
  return a.text == b.text && a.column == b.column;
}

void PrintTo(const Line& l, std::ostream* os) {
  *os << l.column << ":" << l.text;
}

constexpr double kLeft = 72;
constexpr double kTop = 100;

// Rows of two columns of body text 200 wide, from `first_row` on; the right column starts
// `gutter` after the left one ends.
void two_columns(std::vector<PdfGlyph>& glyphs, int rows, double gutter, int first_row = 1,
                 double top = kTop) {
  for (int r = 0; r < rows; ++r) {
    const double y = top + 12 * r;
    set_text(glyphs, body('L', first_row + r), kLeft, y);
    set_text(glyphs, body('R', first_row + r), kLeft + 200 + gutter, y);
  }
}

std::vector<Line> column_lines(char column, int from, int to, int number) {
  std::vector<Line> out;
  for (int n = from; n <= to; ++n) out.push_back({body(column, n), number});
  return out;
}

std::vector<Line> operator+(std::vector<Line> a, const std::vector<Line>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A line read where it stands, across the gutter.
std::vector<Line> spanning(const std::string& text) {
  return {Line{text, 0}};
}

const std::string kTitle = "A title that runs across the whole width of the page and the gutter";

TEST(ReadColumns, TwoColumnsAreReadOneAfterTheOther) {
  std::vector<PdfGlyph> glyphs;
  set_text(glyphs, kTitle, kLeft + 40, 70);
  two_columns(glyphs, 8, 30);
  const std::string kFoot = "A foot note that spans the gutter below both of the columns";
  set_text(glyphs, kFoot, kLeft, 300);
  EXPECT_EQ(read(glyphs), spanning(kTitle) + column_lines('L', 1, 8, 1) +
                              column_lines('R', 1, 8, 2) + spanning(kFoot));
}

// 40 characters of Hebrew as written, 35 of them letters, naming its column and row: a line of
// body text in a column 200 wide.
std::string hebrew_body(char column, int n) {
  static const char* const kRows[] = {"א", "ב", "ג", "ד", "ה", "ו", "ז", "ח"};
  std::string line = column == 'R' ? "ימין " : "שמאל ";
  line += kRows[n - 1];
  return line + " גגגג דדדד הההה וווו זזזז חחחח טטטט";
}

// A line of Hebrew set as shown, from right to left: its last character at x.
void set_hebrew(std::vector<PdfGlyph>& glyphs, const std::string& text, double x, double y) {
  std::vector<std::string> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = pos + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    chars.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  for (auto it = chars.rbegin(); it != chars.rend(); ++it, x += 5) {
    if (*it != " ") glyphs.push_back(PdfGlyph{1, *it, x, y, 10, 5});
  }
}

TEST(ReadColumns, RightToLeftColumnsAreReadFromTheRightOne) {
  std::vector<PdfGlyph> glyphs;
  for (int r = 1; r <= 8; ++r) {
    set_hebrew(glyphs, hebrew_body('L', r), kLeft, kTop + 12 * r);
    set_hebrew(glyphs, hebrew_body('R', r), kLeft + 230, kTop + 12 * r);
  }
  std::vector<Line> expected;
  for (int r = 1; r <= 8; ++r) expected.push_back({hebrew_body('R', r), 2});
  for (int r = 1; r <= 8; ++r) expected.push_back({hebrew_body('L', r), 1});
  EXPECT_EQ(read(glyphs), expected);
}

TEST(ReadColumns, GutterOfOneTextSize) {
  std::vector<PdfGlyph> glyphs;
  two_columns(glyphs, 8, 10);  // LaTeX's \columnsep of 10 points beside 10-point text
  EXPECT_EQ(read(glyphs), column_lines('L', 1, 8, 1) + column_lines('R', 1, 8, 2));
}

TEST(ReadColumns, ALineAcrossTheGutterKeepsItsPlaceBetweenBands) {
  std::vector<PdfGlyph> glyphs;
  two_columns(glyphs, 4, 30);
  set_text(glyphs, kTitle, kLeft, kTop + 48);  // a figure caption across the page
  two_columns(glyphs, 4, 30, 5, kTop + 60);
  // Each band reads column by column; the short bands are enough, the page has 8 rows.
  EXPECT_EQ(read(glyphs), column_lines('L', 1, 4, 1) + column_lines('R', 1, 4, 2) +
                              spanning(kTitle) + column_lines('L', 5, 8, 1) +
                              column_lines('R', 5, 8, 2));
}

// Sections one under the other, each under a full-width title short enough to stay on one side
// of the gutter and each set in two columns: each section's columns are read before the next
// title. A line on one side beside a gap of the other column stays in its column where the
// columns do not end together above it or start together below it (a figure, a paragraph's
// space).
TEST(ReadColumns, SectionsInColumnsOneUnderTheOtherAreReadSectionBySection) {
  struct Case {
    const char* name;
    double title_x;         // where the titles stand
    double other_restarts;  // how far below the title's column the other one goes on
    bool right_to_left;
  };
  const Case cases[] = {
      {"titles over the left column", kLeft, 0, false},
      {"titles over the right column", kLeft + 230, 0, false},
      {"right-to-left sections, titles at the right", kLeft + 380, 0, true},
      {"the other column goes on two lines lower", kLeft, 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PdfGlyph> glyphs;
    const auto band = [&](int first, double top) {
      for (int r = 0; r < 4; ++r) {
        const double y = top + 12 * r;
        if (c.right_to_left) {
          set_hebrew(glyphs, hebrew_body('L', first + r), kLeft, y);
          set_hebrew(glyphs, hebrew_body('R', first + r), kLeft + 230, y + c.other_restarts);
        } else {
          set_text(glyphs, body('L', first + r), kLeft, y);
          set_text(glyphs, body('R', first + r), kLeft + 230, y + c.other_restarts);
        }
      }
    };
    set_text(glyphs, "Changes", c.title_x, kTop - 26, 14);
    band(1, kTop);
    set_text(glyphs, "Thanks", c.title_x, kTop + 36 + 30, 14);
    band(5, kTop + 36 + 54);
    const std::vector<Line> lines = read(glyphs);
    if (c.other_restarts > 0) {
      // One band: the titles are lines of the left column.
      EXPECT_EQ(lines[0], (Line{"Changes", 1}));
      EXPECT_EQ(lines[5], (Line{"Thanks", 1}));
      continue;
    }
    const auto column = [&](char side, int from, int to) {
      std::vector<Line> out;
      const int number = side == 'L' ? 1 : 2;
      for (int n = from; n <= to; ++n) {
        out.push_back({c.right_to_left ? hebrew_body(side, n) : body(side, n), number});
      }
      return out;
    };
    const char first = c.right_to_left ? 'R' : 'L';
    const char second = c.right_to_left ? 'L' : 'R';
    EXPECT_EQ(lines, spanning("Changes") + column(first, 1, 4) + column(second, 1, 4) +
                         spanning("Thanks") + column(first, 5, 8) + column(second, 5, 8));
  }
}

// A column's first line a line above the other column's stays in its column.
TEST(ReadColumns, AColumnStartingALineHigherKeepsItsFirstLine) {
  std::vector<PdfGlyph> glyphs;
  set_text(glyphs, body('R', 0), kLeft + 230, kTop - 12);
  two_columns(glyphs, 8, 30);
  EXPECT_EQ(read(glyphs), column_lines('L', 1, 8, 1) + column_lines('R', 0, 8, 2));
}

TEST(ReadColumns, EachColumnFormsItsOwnRows) {
  // An 18-point heading in the left column, beside two right-column lines 12 apart: by the
  // line tolerance of the heading's size, one row of the page holds all three.
  std::vector<PdfGlyph> glyphs;
  set_text(glyphs, "Heading", kLeft, kTop + 7, 18);
  set_text(glyphs, body('R', 1), kLeft + 230, kTop);
  set_text(glyphs, body('R', 2), kLeft + 230, kTop + 12);
  two_columns(glyphs, 8, 30, 3, kTop + 30);
  const std::vector<Line> expected =
      std::vector<Line>{{"Heading", 1}} + column_lines('L', 3, 10, 1) + column_lines('R', 1, 10, 2);
  EXPECT_EQ(read(glyphs), expected);
}

// Pages without two columns of body text come back as whole rows in their order.
TEST(ReadColumns, PagesWithoutAClearGutterStayAsTheyAre) {
  const auto rows = [](const std::string& left, double right_x, const std::string& right, int n) {
    std::vector<PdfGlyph> glyphs;
    for (int r = 0; r < n; ++r) {
      set_text(glyphs, left + std::to_string(r), kLeft, kTop + 12 * r);
      set_text(glyphs, right, right_x, kTop + 12 * r);
    }
    return glyphs;
  };
  const std::string words = "wwww xxxx yyyy zzzz wwww xxxx yyyy zzzz";
  const struct {
    const char* name;
    std::vector<PdfGlyph> glyphs;
  } cases[] = {
      {"too few lines", rows("wwww xxxx yyyy zzzz wwww xxxx yyyy z", 302, words, 5)},
      {"a list of terms", rows("term", 302, words, 8)},
      {"a contents list's page numbers", rows(words + " wwwwwwwwww", 482, "12", 8)},
      {"a table of numbers", rows("12.5 13.6 14.7 15.8 16.9 17.1 18.2 1", 302, "3.4 5.6 7.8", 8)},
      {"columns of very different widths",
       rows(words + " wwww xxxx yyyy zzzz", 390, "wwww xxxx yyyy zzzz wwwww", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Line> lines = read(c.glyphs);
    ASSERT_EQ(lines.size(), c.name == std::string("too few lines") ? 5u : 8u);
    for (const Line& l : lines) EXPECT_EQ(l.column, 0) << l.text;
  }
}

// Code, a list or short lines in one column: a gutter clear from top to bottom near the middle,
// beside body text, makes two columns whatever the other side holds; a table does not.
TEST(ReadColumns, AClearGutterBesideBodyTextDividesAColumnOfShortLines) {
  const std::vector<std::string> code = {"int f(void) {", "x = g(1);", "return x;", "}"};
  // 20 rows of body text on the left; `right` sets the other side.
  const auto page = [&](double right_x, double right_pitch, int right_lines) {
    std::vector<PdfGlyph> glyphs;
    for (int r = 0; r < 20; ++r) set_text(glyphs, body('L', r + 1), kLeft, kTop + 12 * r);
    for (int r = 0; r < right_lines; ++r) {
      set_text(glyphs, code[r % code.size()], right_x, kTop + 3 + right_pitch * r);
    }
    return glyphs;
  };
  const auto columns = [](const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) out += std::to_string(l.column);
    return out;
  };
  const std::string two = std::string(20, '1') + std::string(20, '2');
  EXPECT_EQ(columns(read(page(kLeft + 210, 12, 20))), two) << "code on the rows of the text";
  EXPECT_EQ(columns(read(page(kLeft + 210, 18, 13))), std::string(20, '1') + std::string(13, '2'))
      << "a list's items spaced apart from the text's rows";
  const std::vector<Line> lines = read(page(kLeft + 210, 12, 20));
  EXPECT_EQ(lines[19], (Line{body('L', 20), 1}));
  EXPECT_EQ(lines[20], (Line{"int f(void) {", 2}));

  const auto one_column = [&](const char* name, std::vector<PdfGlyph> glyphs) {
    SCOPED_TRACE(name);
    for (const Line& l : read(glyphs)) EXPECT_EQ(l.column, 0) << l.text;
  };
  one_column("a gutter as wide as half a column", page(kLeft + 300, 12, 20));
  one_column("short lines beside a third of the text", page(kLeft + 210, 12, 6));
  std::vector<PdfGlyph> crossed = page(kLeft + 210, 12, 20);
  set_text(crossed, kTitle, kLeft, kTop + 12 * 9 + 6);  // a line across the gutter between them
  one_column("a line across the gutter", crossed);
  // A table in a page of prose: its rows are the only ones beside the gap.
  std::vector<PdfGlyph> table;
  for (int r = 0; r < 8; ++r) set_text(table, kTitle, kLeft, kTop + 12 * r);
  for (int r = 8; r < 16; ++r) {
    set_text(table, body('L', r), kLeft, kTop + 12 * r);
    set_text(table, code[r % code.size()], kLeft + 210, kTop + 12 * r);
  }
  for (int r = 16; r < 24; ++r) set_text(table, kTitle, kLeft, kTop + 12 * r);
  one_column("a table inside a page of prose", table);
  // Names and short values on both sides, as a table or an index page sets them.
  std::vector<PdfGlyph> names;
  for (int r = 0; r < 20; ++r) {
    set_text(names, "name_" + std::to_string(r) + " of a term", kLeft, kTop + 12 * r);
    set_text(names, code[r % code.size()], kLeft + 210, kTop + 12 * r);
  }
  one_column("a table of names and code", names);
  // Three columns: the left side's lines fill it with letters but hold a gutter of their own.
  std::vector<PdfGlyph> three;
  for (int r = 0; r < 20; ++r) {
    set_text(three, "wwwwwwwwwwwwwwwww    xxxxxxxxxxxxxxxxxx", kLeft, kTop + 12 * r);
    set_text(three, code[r % code.size()], kLeft + 210, kTop + 12 * r);
  }
  one_column("a table of three columns", three);
}

// The same on the other side: code, a list or short lines in the left column beside body text
// in the right one, whose edge shows where the gutter is; a table's terms beside their
// descriptions stay on their rows.
TEST(ReadColumns, AColumnOfShortLinesOnTheLeftBesideBodyText) {
  const std::vector<std::string> code = {"int f(void) {", "x = g(1);", "return x;", "}"};
  // 20 rows of body text on the right from `right_x`, below `left` short lines from the top,
  // `pitch` apart and `offset` below the text's rows.
  const auto page = [&](double right_x, double pitch, double offset, int left_lines) {
    std::vector<PdfGlyph> glyphs;
    for (int r = 0; r < 20; ++r) set_text(glyphs, body('R', r + 1), right_x, kTop + 12 * r);
    for (int r = 0; r < left_lines; ++r) {
      set_text(glyphs, code[r % code.size()], kLeft, kTop + offset + pitch * r);
    }
    return glyphs;
  };
  const auto columns = [](const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) out += std::to_string(l.column);
    return out;
  };
  EXPECT_EQ(columns(read(page(kLeft + 210, 12, 3, 20))),
            std::string(20, '1') + std::string(20, '2'))
      << "code off the text's rows";
  EXPECT_EQ(columns(read(page(kLeft + 210, 18, 5, 13))),
            std::string(13, '1') + std::string(20, '2'))
      << "a list's items spaced apart";
  const std::vector<Line> lines = read(page(kLeft + 210, 12, 3, 20));
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[19], (Line{"}", 1}));
  EXPECT_EQ(lines[20], (Line{body('R', 1), 2}));

  const auto one_column = [&](const char* name, const std::vector<PdfGlyph>& glyphs) {
    SCOPED_TRACE(name);
    for (const Line& l : read(glyphs)) EXPECT_EQ(l.column, 0) << l.text;
  };
  one_column("the right column far right of the middle", page(kLeft + 320, 12, 3, 20));
  one_column("short lines beside a third of the text", page(kLeft + 210, 12, 3, 6));
  std::vector<PdfGlyph> crossed = page(kLeft + 210, 12, 3, 20);
  set_text(crossed, kTitle, kLeft, kTop + 12 * 9 + 6);
  one_column("a line across the gutter", crossed);
  // A table's terms: on the baselines of the descriptions' rows, or beside the first line of
  // each description, which stand apart by a line that ends short.
  one_column("terms on the descriptions' rows", page(kLeft + 210, 12, 0, 20));
  std::vector<PdfGlyph> table;
  for (int r = 0; r < 20; ++r) {
    const std::string line = r % 2 ? "wwww xxxx yyyy" : body('R', r);
    set_text(table, line, kLeft + 210, kTop + 12 * r);
    if (r % 2 == 0) set_text(table, "term " + std::to_string(r), kLeft, kTop + 12 * r + 2);
  }
  one_column("terms beside descriptions of two lines", table);
}

// A heading in one column beside a line of the other, the gutter as wide as the text's size
// but narrower than a gap of the heading's size: the heading stays in its column.
TEST(ReadColumns, ALargeHeadingBesideALineOfTheOtherColumn) {
  std::vector<PdfGlyph> glyphs;
  two_columns(glyphs, 8, 10);
  set_text(glyphs, "Heading", kLeft + 210, kTop + 12 * 8, 14);
  set_text(glyphs, body('L', 9), kLeft, kTop + 12 * 8);
  two_columns(glyphs, 8, 10, 10, kTop + 12 * 9);
  const std::vector<Line> expected = column_lines('L', 1, 17, 1) + column_lines('R', 1, 8, 2) +
                                     std::vector<Line>{{"Heading", 2}} +
                                     column_lines('R', 10, 17, 2);
  EXPECT_EQ(read(glyphs), expected);
}

TEST(ReadColumns, RowsWithoutAFiniteYDoNotUpsetTheOrder) {
  std::vector<PdfGlyph> glyphs;
  two_columns(glyphs, 8, 30);
  glyphs.push_back(PdfGlyph{1, "n", 100, std::numeric_limits<double>::quiet_NaN(), 10, 5});
  const std::vector<Line> lines = read(glyphs);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines.back(), (Line{"n", 0}));
  EXPECT_EQ(std::vector<Line>(lines.begin(), lines.end() - 1),
            column_lines('L', 1, 8, 1) + column_lines('R', 1, 8, 2));
}

}  // namespace
}  // namespace zelt::pdf
