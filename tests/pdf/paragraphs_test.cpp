#include "pdf/paragraphs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include "pdf/line_traits.hpp"

#include "support/pdf_lines.hpp"
#include "support/shown_lines.hpp"

namespace zelt::pdf {
namespace {

using test::pdf_line;

constexpr double kPitch = 14.4;

// A 12-point body with a 14.4 pitch and a left margin of 72 on pages 1 and 2: lines that
// start right of 80.4 are indented.
PageMeasures measures() {
  PageMeasures m;
  m.body_font_size = 12.0;
  m.line_pitch = kPitch;
  m.left_margins = {{1, 72.0}, {2, 72.0}};
  return m;
}

std::vector<std::string> texts(const std::vector<PdfLine>& lines) {
  std::vector<std::string> out;
  for (const auto& p : build_paragraphs(lines, measures())) out.push_back(p.text);
  return out;
}

using Texts = std::vector<std::string>;

TEST(BuildParagraphs, BreakRulesOnOnePage) {
  const struct {
    const char* name;
    std::vector<PdfLine> lines;
    Texts paragraphs;
  } cases[] = {
      {"a gap of 1.45 pitches breaks",
       {pdf_line("one", 0), pdf_line("two", 1.45 * kPitch)},
       {"one", "two"}},
      {"a gap of 1.44 pitches joins",
       {pdf_line("one", 0), pdf_line("two", 1.44 * kPitch)},
       {"one two"}},
      {"a bullet breaks",
       {pdf_line("• one", 100), pdf_line("- two", 100 + kPitch)},
       {"• one", "- two"}},
      {"a bullet's next line at its x joins",
       {pdf_line("• one", 100), pdf_line("two", 114.4)},
       {"• one two"}},
      {"two capital lines of a heading stay together; the body after it breaks",
       {pdf_line("ГЛАВА ПЕРВАЯ", 100), pdf_line("ОБЩИЕ ПОЛОЖЕНИЯ", 114.4),
        pdf_line("Текст главы идёт здесь.", 128.8)},
       {"ГЛАВА ПЕРВАЯ ОБЩИЕ ПОЛОЖЕНИЯ", "Текст главы идёт здесь."}},
      {"a heading-like paragraph takes a close body line",
       {pdf_line("ГЛАВА ПЕРВАЯ", 100), pdf_line("и текст", 100 + 0.79 * kPitch)},
       {"ГЛАВА ПЕРВАЯ и текст"}},
      // Within 1.35 sizes (16.2) a heading's next line joins even when indented; beyond, the
      // later rules decide, and the indent breaks.
      {"an indented heading line within reach",
       {pdf_line("ГЛАВА ПЕРВАЯ", 0), pdf_line("ОБЩИЕ ПОЛОЖЕНИЯ", 16.1, 81)},
       {"ГЛАВА ПЕРВАЯ ОБЩИЕ ПОЛОЖЕНИЯ"}},
      {"an indented heading line out of reach",
       {pdf_line("ГЛАВА ПЕРВАЯ", 0), pdf_line("ОБЩИЕ ПОЛОЖЕНИЯ", 16.3, 81)},
       {"ГЛАВА ПЕРВАЯ", "ОБЩИЕ ПОЛОЖЕНИЯ"}},
      {"a heading candidate after body text breaks",
       {pdf_line("the end of a sentence", 100), pdf_line("2.1 Methods", 100 + 0.5 * kPitch)},
       {"the end of a sentence", "2.1 Methods"}},
      {"an indent of 8 is no indent",
       {pdf_line("one", 100, 72), pdf_line("two", 100 + kPitch, 80)},
       {"one two"}},
      {"an indent of 9 with a full gap breaks",
       {pdf_line("one", 0, 72), pdf_line("two", 0.8 * kPitch, 81)},
       {"one", "two"}},
      {"an indent of 9 with a small gap joins",
       {pdf_line("one", 0, 72), pdf_line("two", 0.79 * kPitch, 81)},
       {"one two"}},
      // Every line of a quotation or an abstract starts right of the margin; only a sentence end
      // above it lets such a line open a paragraph of its own.
      {"an indented block's line after a word joins",
       {pdf_line("the quoted text runs", 0, 108), pdf_line("on here", kPitch, 108)},
       {"the quoted text runs on here"}},
      {"an indented block's line after a comma or a hyphen joins",
       {pdf_line("one,", 0, 108), pdf_line("two and three-", kPitch, 109),
        pdf_line("fold, x86-", 2 * kPitch, 108), pdf_line("based", 3 * kPitch, 108)},
       {"one, two and threefold, x86based"}},
      {"a list item's hanging line after a word joins",
       {pdf_line("• the item text runs", 0, 90), pdf_line("on here", kPitch, 102)},
       {"• the item text runs on here"}},
      {"a numbered item's hanging line after a word joins",
       {pdf_line("2. the item text runs", 0, 84), pdf_line("on here", kPitch, 108)},
       {"2. the item text runs on here"}},
      {"an indented block's line after another script's comma joins",
       {pdf_line("灯台守は毎晩、", 0, 108), pdf_line("湾を見る。", kPitch, 108),
        pdf_line("يقرأ النص،", 2 * kPitch, 108), pdf_line("والسطر التالي", 3 * kPitch, 108)},
       {"灯台守は毎晩、湾を見る。", "يقرأ النص، والسطر التالي"}},
      // A space drawn at the end of a line says it broke at a space, which stays.
      {"lines of scripts written without spaces join without one",
       {pdf_line("ข้อมูลนี้ ", 100), pdf_line("ซีดี", 100 + kPitch), pdf_line("รอมนี้ ", 100 + 2 * kPitch),
        pdf_line("ใช้งานได้", 100 + 3 * kPitch), pdf_line("その", 200),
        pdf_line("ディストリビューション", 200 + kPitch)},
       {"ข้อมูลนี้ ซีดีรอมนี้ ใช้งานได้", "そのディストリビューション"}},
      {"an indented contents line after a page number breaks",
       {pdf_line("Methods . . . . 5", 0, 108), pdf_line("Results .   .   . 7", kPitch, 108),
        pdf_line("2 Data..........9", 2 * kPitch, 108), pdf_line("in 1988", 3 * kPitch, 108),
        pdf_line("and on", 4 * kPitch, 108)},
       {"Methods . . . . 5", "Results .   .   . 7", "2 Data..........9", "in 1988 and on"}},
      {"an indented line after a sentence end breaks",
       {pdf_line("It ends here.", 0, 108), pdf_line("Another one", kPitch, 108)},
       {"It ends here.", "Another one"}},
      {"a size jump past 1.2 bodies breaks",
       {pdf_line("one", 100, 72, 12), pdf_line("two", 100 + kPitch, 72, 14.5)},
       {"one", "two"}},
      {"a smaller jump joins",
       {pdf_line("one", 100, 72, 12), pdf_line("two", 100 + kPitch, 72, 14.3)},
       {"one two"}},
      // A size has its own leading: a title set at twice the body's size that wraps stands about
      // two body lines below its first line. Set so, lines that end in a mark are no title
      // broken mid-phrase and keep the body's pitch.
      {"a large title wrapped before its year joins",
       {pdf_line("Annual report of the year", 0, 72, 26), pdf_line("2023", 29.4, 72, 26)},
       {"Annual report of the year 2023"}},
      {"large lines that end in a mark keep the body's pitch",
       {pdf_line("Examples set large.", 0, 72, 26), pdf_line("More examples", 29.4, 72, 26)},
       {"Examples set large.", "More examples"}},
      // The items of a numbered or lettered list (in any script's letters), set close: each
      // starts after a lead-in or after the item whose label comes before its own; a number
      // opening a line below one in mid-sentence goes on with it.
      {"numbered items set close break",
       {pdf_line("Steps:", 0), pdf_line("1. Open the file", kPitch),
        pdf_line("2. Read it", 2 * kPitch)},
       {"Steps:", "1. Open the file", "2. Read it"}},
      {"lettered items set close break",
       {pdf_line("а) первый пункт списка", 0), pdf_line("б) второй пункт", kPitch)},
       {"а) первый пункт списка", "б) второй пункт"}},
      {"a number opening a line in mid-sentence joins",
       {pdf_line("the count rose to", 0), pdf_line("12. Then it fell", kPitch)},
       {"the count rose to 12. Then it fell"}},
      {"a blank line always ends a paragraph",
       {pdf_line("one", 100), pdf_line(" ", 105), pdf_line("two", 110)},
       {"one", "two"}},
      {"hyphenation is undone",
       {pdf_line("Мы будем рассмат-", 100), pdf_line("ривать", 114.4)},
       {"Мы будем рассматривать"}},
      {"blank lines only", {pdf_line("", 100), pdf_line("  ", 114.4)}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(c.lines), c.paragraphs) << c.name;
}

// A full line of a script written without spaces runs straight on into the next; one that
// stopped short, with room for the next line's first word, ended its text there (a paragraph
// set close above the next), which a space keeps apart.
TEST(BuildParagraphs, ALineThatStoppedShortKeepsItsEndApart) {
  PageMeasures m = measures();
  m.right_edges[{1, 0}] = 520.0;
  const auto line = [](std::string text, double y, double x_right) {
    PdfLine l = pdf_line(std::move(text), y);
    l.x_right = x_right;
    return l;
  };
  const std::vector<PdfLine> lines = {
      line("灯台守は毎晩湾の向こうを見て", 100, 520),
      line("から灯をともす。", 100 + kPitch, 300),
      line("港の船はその灯を", 100 + 2 * kPitch, 200),
  };
  const auto built = build_paragraphs(lines, m);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].text, "灯台守は毎晩湾の向こうを見てから灯をともす。 港の船はその灯を");
}

TEST(BuildParagraphs, AcrossAPageBreakOnlyTheLineItselfBreaks) {
  const PdfLine end_of_page = pdf_line("a paragraph that runs on", 700, 72, 12, 1);
  const struct {
    const char* name;
    PdfLine next;
    Texts paragraphs;
  } cases[] = {
      {"plain line joins", pdf_line("and on", 80, 72, 12, 2), {"a paragraph that runs on and on"}},
      {"indented line breaks",
       pdf_line("new one", 80, 81, 12, 2),
       {"a paragraph that runs on", "new one"}},
      {"bullet breaks", pdf_line("• item", 80, 72, 12, 2), {"a paragraph that runs on", "• item"}},
      {"heading candidate breaks",
       pdf_line("ЗАКЛЮЧЕНИЕ", 80, 72, 12, 2),
       {"a paragraph that runs on", "ЗАКЛЮЧЕНИЕ"}},
      // Its words would pass for an address, so only its size tells it.
      {"a line in a title's size breaks",
       pdf_line("3.8 HTTP proxy", 80, 72, 15, 2),
       {"a paragraph that runs on", "3.8 HTTP proxy"}},
      // Type set smaller at a page's top is as often the page's own furniture as a float.
      {"a line set smaller joins",
       pdf_line("and on", 80, 72, 10, 2),
       {"a paragraph that runs on and on"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts({end_of_page, c.next}), c.paragraphs) << c.name;
  // An indented quotation runs on: the line above it, at its x, stopped in mid-sentence.
  EXPECT_EQ(
      texts({pdf_line("a quotation that runs", 700, 90, 12, 1), pdf_line("on", 80, 90, 12, 2)}),
      (Texts{"a quotation that runs on"}));
}

// The rest of a word split at a line end is part of the paragraph above, whatever it looks
// like and wherever it stands: the capitals of "QUENCE." no longer make it a heading of its own.
TEST(BuildParagraphs, TheRestOfASplitWordStaysInItsParagraph) {
  const PdfLine end = pdf_line("the length of the contents of the OCTET SE-", 700, 72, 12, 1);
  const Texts joined = {"the length of the contents of the OCTET SEQUENCE."};
  const struct {
    const char* name;
    std::vector<PdfLine> lines;
    Texts paragraphs;
  } cases[] = {
      {"the next line", {end, pdf_line("QUENCE.", 700 + kPitch)}, joined},
      {"set apart below", {end, pdf_line("QUENCE.", 700 + 1.6 * kPitch)}, joined},
      {"on the next page", {end, pdf_line("QUENCE.", 80, 72, 12, 2)}, joined},
      {"indented, in small letters",
       {pdf_line("Мы будем рассмат-", 100), pdf_line("ривать", 100 + kPitch, 90)},
       {"Мы будем рассматривать"}},
      // No split word: the heading after it still breaks.
      {"a dash standing alone",
       {pdf_line("the end of it -", 100), pdf_line("ЗАКЛЮЧЕНИЕ", 100 + kPitch)},
       {"the end of it -", "ЗАКЛЮЧЕНИЕ"}},
      {"capitals after a small letter and a hyphen",
       {pdf_line("the end of a See-", 100), pdf_line("ALSO THIS", 100 + kPitch)},
       {"the end of a See-", "ALSO THIS"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(c.lines), c.paragraphs) << c.name;
    // Nor does a part built on a thread of its own start inside the word.
    if (c.paragraphs.size() == 1) {
      EXPECT_FALSE(starts_apart(c.lines, 1, measures())) << c.name;
    }
  }
}

// A line of a page read in two columns: the left one starts at 72, the right one at 302.
PdfLine column_line(std::string text, double y, double x, std::uint8_t column) {
  PdfLine line = pdf_line(std::move(text), y, x, 12, 1);
  line.column = column;
  return line;
}

PdfLine set_in(PdfLine line, double size) {
  line.size = size;
  return line;
}

TEST(BuildParagraphs, AcrossAColumnBreakAsAcrossAPageBreak) {
  PageMeasures m = measures();
  m.right_column_margins = {{1, 302.0}};
  const auto paragraphs = [&](const std::vector<PdfLine>& lines) {
    Texts out;
    for (const auto& p : build_paragraphs(lines, m)) out.push_back(p.text);
    return out;
  };
  // The right column's second line starts at its margin: not indented, it joins.
  const PdfLine foot = column_line("a paragraph that runs on", 700, 72, 1);
  const PdfLine below = column_line("still", 114.4, 302, 2);
  const struct {
    const char* name;
    PdfLine head;
    Texts paragraphs;
  } cases[] = {
      {"plain line joins",
       column_line("and on", 100, 302, 2),
       {"a paragraph that runs on and on still"}},
      {"line indented in its column breaks",
       column_line("new one", 100, 311, 2),
       {"a paragraph that runs on", "new one still"}},
      {"bullet breaks",
       column_line("• item", 100, 302, 2),
       {"a paragraph that runs on", "• item still"}},
      // A float set at the column's head: the sentence that ends the column before does not
      // run into it.
      {"a line set smaller than the text breaks",
       set_in(column_line("changes in this release", 100, 302, 2), 10),
       {"a paragraph that runs on", "changes in this release still"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paragraphs({foot, c.head, below}), c.paragraphs) << c.name;
  }
  // Right-to-left columns are read from the right one: the left one opens the next column, and
  // a line there indented from the column's right edge opens a paragraph of its own.
  PageMeasures rtl = measures();
  rtl.pages_set_from_right = {1};
  rtl.right_edges[{1, 1}] = 282.0;
  rtl.right_edges[{1, 2}] = 520.0;
  const auto rtl_line = [](const char* text, double y, double x_left, double x_right,
                           std::uint8_t column) {
    PdfLine line = test::shown_line(text, true);
    line.y = y;
    line.x_left = x_left;
    line.x_right = x_right;
    line.page = 1;
    line.column = column;
    return line;
  };
  Texts rtl_paragraphs;
  for (const auto& p :
       build_paragraphs({rtl_line("הפסקה הזאת נמשכת עד סוף הטור הימני ועוד", 700, 302, 520, 2),
                         rtl_line("פסקה חדשה בטור השמאלי", 100, 150, 270, 1),
                         rtl_line("והיא נמשכת כאן", 114.4, 180, 282, 1)},
                        rtl)) {
    rtl_paragraphs.push_back(p.text);
  }
  EXPECT_EQ(rtl_paragraphs, (Texts{"הפסקה הזאת נמשכת עד סוף הטור הימני ועוד",
                                   "פסקה חדשה בטור השמאלי והיא נמשכת כאן"}));
  // The right column's first paragraph has nothing above it on its page, and the left
  // column's last paragraph nothing below it.
  const auto p = build_paragraphs(
      {column_line("Left column text.", 700, 72, 1), column_line("Right column", 100, 311, 2)}, m);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(std::isinf(p[0].gap_below));
  EXPECT_TRUE(p[1].page_start);
  EXPECT_FALSE(p[1].gap_above.has_value());
}

TEST(BuildParagraphs, ARunOnParagraphKeepsItsPageButNotTheRestOfTheNextPage) {
  // The paragraph began on page 1; the first line of page 2 is judged by the page-break rules,
  // the lines below it by the rules of one page, so a large gap there breaks again.
  const std::vector<PdfLine> lines = {
      pdf_line("first page text", 700, 72, 12, 1),
      pdf_line("second page text", 80, 72, 12, 2),
      pdf_line("and more", 80 + kPitch, 72, 12, 2),
      pdf_line("A new paragraph", 80 + 2.5 * kPitch, 72, 12, 2),
      pdf_line("indented", 80 + 3.5 * kPitch, 81, 12, 2),
  };
  const auto paragraphs = build_paragraphs(lines, measures());
  ASSERT_EQ(paragraphs.size(), 3u);
  EXPECT_EQ(paragraphs[0].text, "first page text second page text and more");
  EXPECT_EQ(paragraphs[0].page, 1u);
  EXPECT_DOUBLE_EQ(paragraphs[0].first_y, 700);
  EXPECT_DOUBLE_EQ(paragraphs[0].last_y, 80 + kPitch);
  // The next paragraph is on page 2, so nothing is measured below the first.
  EXPECT_TRUE(std::isinf(paragraphs[0].gap_below));
  EXPECT_EQ(paragraphs[1].text, "A new paragraph");
  EXPECT_EQ(paragraphs[1].page, 2u);
  EXPECT_FALSE(paragraphs[1].page_start);
  EXPECT_EQ(paragraphs[2].text, "indented");
}

TEST(BuildParagraphs, RecordsOfTheParagraphs) {
  const std::vector<PdfLine> lines = {
      pdf_line("  • first item ", 100, 72, 11),
      pdf_line("continued  ", 114.4, 73, 12),
      pdf_line("", 130),
      pdf_line("Second", 150, 90, 10),
      pdf_line("Third page", 60, 72, 12, 3),
  };
  const auto p = build_paragraphs(lines, measures());
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].text, "• first item continued  ");
  EXPECT_TRUE(p[0].bulleted);
  EXPECT_TRUE(p[0].page_start);
  EXPECT_FALSE(p[0].gap_above.has_value());
  EXPECT_DOUBLE_EQ(p[0].size, 12.0);
  EXPECT_DOUBLE_EQ(p[0].x_left, 72.0);
  EXPECT_DOUBLE_EQ(p[0].first_y, 100.0);
  EXPECT_DOUBLE_EQ(p[0].last_y, 114.4);
  EXPECT_DOUBLE_EQ(p[0].gap_below, 150 - 114.4);

  EXPECT_EQ(p[1].text, "Second");
  EXPECT_FALSE(p[1].bulleted);
  EXPECT_FALSE(p[1].page_start);
  ASSERT_TRUE(p[1].gap_above.has_value());
  EXPECT_DOUBLE_EQ(*p[1].gap_above, 20.0);  // from the blank line above
  EXPECT_TRUE(std::isinf(p[1].gap_below));

  EXPECT_TRUE(p[2].page_start);
  EXPECT_EQ(p[2].page, 3u);
  EXPECT_TRUE(std::isinf(p[2].gap_below));
}

TEST(BuildParagraphs, APageOfShortLinesIndentsFromZero) {
  // Page 5 has no margin entry: the threshold is the indent step alone, 8.4.
  const std::vector<PdfLine> at_8 = {pdf_line("ab", 100, 5, 12, 5),
                                     pdf_line("cd", 100 + kPitch, 8, 12, 5)};
  const std::vector<PdfLine> at_9 = {pdf_line("ab", 100, 5, 12, 5),
                                     pdf_line("cd", 100 + kPitch, 9, 12, 5)};
  EXPECT_EQ(texts(at_8), (Texts{"ab cd"}));
  EXPECT_EQ(texts(at_9), (Texts{"ab", "cd"}));
}

// Lines of a paragraph set between 72 and 520, `lines` as written, shown as a paragraph of that
// direction shows them, each starting at x_left and ending at x_right, a pitch apart.
// A line that `opens` a paragraph of its own is laid out apart from the lines above it, though set
// as close below them.
struct Set {
  const char* text;
  double x_left = 72;
  double x_right = 520;
  bool opens = false;
};
std::vector<PdfLine> set_lines(const std::vector<Set>& set, bool right_to_left, double y = 100) {
  std::vector<PdfLine> lines;
  for (std::size_t from = 0; from < set.size();) {
    std::size_t to = from + 1;
    while (to < set.size() && !set[to].opens) ++to;
    std::vector<std::string> written;
    for (std::size_t i = from; i < to; ++i) written.emplace_back(set[i].text);
    for (PdfLine& line : test::shown_paragraph(written, right_to_left)) lines.push_back(line);
    from = to;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].y = y + static_cast<double>(i) * kPitch;
    lines[i].x_left = set[i].x_left;
    lines[i].x_right = set[i].x_right;
    lines[i].page = 1;
  }
  return lines;
}

// A right-to-left paragraph reads from its right edge: its last line stops short at the left, an
// indented first line stands in from the right. It has one direction, which every line is read
// in, whatever its own letters say; and the line below a full line ending in mid-sentence goes
// on with the sentence, though it opens with a number as a numbered heading does (below a line
// broken by hand, where a sentence ends within it), while a numbered title stays apart.
TEST(BuildParagraphs, ARightToLeftParagraphReadsFromItsRightEdge) {
  PageMeasures m = measures();
  m.right_edges[{1, 0}] = 520.0;
  m.pages_set_from_right = {1};
  const struct {
    const char* name;
    std::vector<Set> lines;
    bool right_to_left;
    Texts paragraphs;
  } cases[] = {
      {"a last line that stops short at the left",
       {{"הסרגל מופיע בתחתית החלון מאז שנת 2023, והוא מאפשר לגלול"},
        {"את התוכן משמאל לימין.", 380}},
       true,
       {"הסרגל מופיע בתחתית החלון מאז שנת 2023, והוא מאפשר לגלול את התוכן משמאל לימין."}},
      {"a line of more Latin letters than Hebrew ones, Latin at both ends",
       {{"בשנה האחרונה בדקנו את התוכנה על מערכות רבות: על Windows ועל macOS ועל"},
        {"Linux ועל WebKit ועל FreeBSD ועל Android ועל ChromeOS ועל NetBSD"},
        {"ובכל המערכות האלה היא פעלה היטב.", 300}},
       true,
       {"בשנה האחרונה בדקנו את התוכנה על מערכות רבות: על Windows ועל macOS ועל Linux ועל WebKit "
        "ועל FreeBSD ועל Android ועל ChromeOS ועל NetBSD ובכל המערכות האלה היא פעלה היטב."}},
      {"a one-line paragraph at the right edge, Latin at both ends",
       {{"Version 2 של התוכנה 3 כוללת את WebKit", 330}},
       true,
       {"Version 2 של התוכנה 3 כוללת את WebKit"}},
      {"a number range opening a wrapped Arabic line",
       {{"احتفلت الجمعية بمئويتها وعرضت صورا ووثائق نادرة من سنوات"},
        {"1909-2009 التي شهدت تأسيسها، ومن سنوات 1920-1930 أيضا.", 200}},
       true,
       {"احتفلت الجمعية بمئويتها وعرضت صورا ووثائق نادرة من سنوات 1909-2009 التي شهدت تأسيسها، "
        "ومن سنوات 1920-1930 أيضا."}},
      // Two paragraphs set close: the number after the line that stopped short opens a
      // paragraph, where no Arabic letter stands before it.
      {"a number range opening an Arabic paragraph set close below another",
       {{"احتفلت الجمعية بمئويتها وعرضت صورا ووثائق نادرة من سنوات"},
        {"1909-2009 التي شهدت تأسيسها.", 300},
        {"1920-1930 هي السنوات التي درسها الباحثون.", 250, 520, true}},
       true,
       {"احتفلت الجمعية بمئويتها وعرضت صورا ووثائق نادرة من سنوات 1909-2009 التي شهدت تأسيسها.",
        "1920-1930 هي السنوات التي درسها الباحثون."}},
      // Set flush right with no space between them, paragraphs of one line and the first line
      // of a longer one start at the same edge: each ends where its line stopped short.
      {"one-line paragraphs set close, each ending a sentence",
       {{"מערכת ההפעלה Linux נכתבה לראשונה בשנת 1991.", 250},
        {"הגרסה האחרונה של הכלי יצאה בשנת 2024.", 280, 520, true},
        {"זוהי הפסקה האחרונה במסמך, והיא ארוכה מספיק כדי להימשך על פני", 72, 520, true},
        {"יותר משורה אחת.", 400}},
       true,
       {"מערכת ההפעלה Linux נכתבה לראשונה בשנת 1991.", "הגרסה האחרונה של הכלי יצאה בשנת 2024.",
        "זוהי הפסקה האחרונה במסמך, והיא ארוכה מספיק כדי להימשך על פני יותר משורה אחת."}},
      // Some producers (wkhtmltopdf) draw a tab between words: the first word still ends at it.
      {"paragraphs set close, their words apart by tabs",
       {{"ברוב\tהערים\tפועלות\tספריות\tבניהול\tהמדינה.", 250},
        {"הספרייה\tהלאומית\tבירושלים\tשומרת\tעותק\tמכל\tספר\tשיצא\tלאור", 72, 520, true},
        {"בארץ.", 460}},
       true,
       {"ברוב\tהערים\tפועלות\tספריות\tבניהול\tהמדינה.",
        "הספרייה\tהלאומית\tבירושלים\tשומרת\tעותק\tמכל\tספר\tשיצא\tלאור בארץ."}},
      {"a paragraph set close below the last item of a list",
       {{"• הפריט השלישי ברשימה", 380, 505},
        {"זוהי הפסקה שאחרי הרשימה, והיא ארוכה מספיק כדי להימשך על פני", 72, 520, true},
        {"יותר משורה אחת.", 400}},
       true,
       {"• הפריט השלישי ברשימה",
        "זוהי הפסקה שאחרי הרשימה, והיא ארוכה מספיק כדי להימשך על פני יותר משורה אחת."}},
      // The last word of a paragraph, alone on its line, in capitals as a title may be.
      {"a word in capitals ending the sentence of a full line",
       {{"ממשק המשתמש של התוכנה נבנה בעזרת ספריית רכיבים גרפיים שנקראת"}, {"GTK.", 480}},
       true,
       {"ממשק המשתמש של התוכנה נבנה בעזרת ספריית רכיבים גרפיים שנקראת GTK."}},
      {"a price opening the line below a full one",
       {{"המחיר המלא של הכרטיס, כולל ארוחת צהריים וחוברת הכנס, הוא"},
        {"35.50 ש״ח בלבד. תודה רבה לכולם.", 330}},
       true,
       {"המחיר המלא של הכרטיס, כולל ארוחת צהריים וחוברת הכנס, הוא 35.50 ש״ח בלבד. תודה רבה "
        "לכולם."}},
      {"a price opening a line broken by hand",
       {{"והמחיר לכל משתתף הוא", 300}, {"35.50 ש״ח בלבד. תודה רבה לכולם.", 330}},
       true,
       {"והמחיר לכל משתתף הוא 35.50 ש״ח בלבד. תודה רבה לכולם."}},
      {"the same in Latin",
       {{"The full price of a ticket, with lunch and the booklet of talks, is"},
        {"35.50 euros only. Thank you all.", 72, 250}},
       false,
       {"The full price of a ticket, with lunch and the booklet of talks, is 35.50 euros only. "
        "Thank you all."}},
      {"a numbered heading below a full line that ends its sentence",
       {{"The full price of a ticket, with lunch and the booklet, is 35 euros."},
        {"2.3 Travel and rooms", 72, 190}},
       false,
       {"The full price of a ticket, with lunch and the booklet, is 35 euros.",
        "2.3 Travel and rooms"}},
      {"a numbered title below a full line ending in a word",
       {{"https://ctan.org/tex-archive/info/Free_Math_Font_Survey/survey"},
        {"4.2 Font Selection", 72, 180}},
       false,
       {"https://ctan.org/tex-archive/info/Free_Math_Font_Survey/survey", "4.2 Font Selection"}},
      {"a numbered title ending in a full stop below a short line",
       {{"Поля шапки заполняются так, как показано", 72, 330}, {"5.14.3 Название.", 72, 180}},
       false,
       {"Поля шапки заполняются так, как показано", "5.14.3 Название."}},
      // Measured from the right: the line above stopped short at the left.
      {"a Hebrew numbered title ending in a full stop below a short line",
       {{"שדות הכותרת ממולאים כפי שמוצג", 330}, {"5.14.3 כותרת.", 430, 520, true}},
       true,
       {"שדות הכותרת ממולאים כפי שמוצג", "5.14.3 כותרת."}},
      {"a first line indented from the right",
       {{"הסרגל מופיע בתחתית החלון מאז שנת 2023, והוא מאפשר לגלול", 72, 520},
        {"את התוכן משמאל לימין, כמו בכל תוכנה אחרת שאנחנו מכירים.", 72, 500}},
       true,
       {"הסרגל מופיע בתחתית החלון מאז שנת 2023, והוא מאפשר לגלול",
        "את התוכן משמאל לימין, כמו בכל תוכנה אחרת שאנחנו מכירים."}},
      {"a Latin paragraph with a Hebrew word",
       {{"Use the scroll bar, called גלילה in Hebrew, to move the text of the"},
        {"window left or right.", 72, 200}},
       false,
       {"Use the scroll bar, called גלילה in Hebrew, to move the text of the window left or "
        "right."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PdfLine> lines = set_lines(c.lines, c.right_to_left);
    const auto built = build_paragraphs(lines, m);
    Texts out;
    for (const PdfParagraph& p : built) out.push_back(p.text);
    EXPECT_EQ(out, c.paragraphs);
    // The lines themselves read as their paragraph does.
    read_lines_as_paragraphs(lines, built, m.body_font_size);
    std::string read;
    for (const PdfLine& l : lines) read += (read.empty() ? "" : " ") + l.text;
    std::string written;
    for (const Set& s : c.lines) written += (written.empty() ? "" : " ") + std::string(s.text);
    EXPECT_EQ(read, written);
  }
}

// A long list of lines is cut where a line starts apart (a gap, a bullet, a blank line, a
// heading at a page's head) and built in parts side by side. Such a line must begin a paragraph
// of its own however it is built, and the parts must join into the paragraphs one thread
// builds, with paragraphs that run on across page breaks.
TEST(BuildParagraphs, PartsOnThreadsJoinAsOneThreadBuildsThem) {
  std::vector<PdfLine> lines;
  std::uint32_t page = 1;
  double y = 100;
  const auto add = [&](const char* text, double x, double gap, double size = 12.0) {
    y += gap;
    if (y > 700) {
      ++page;
      y = 100 + gap - kPitch;
    }
    lines.push_back(pdf_line(text, y, x, size, page));
    if (lines.size() % 3 == 0) lines.back().traits = line_traits(lines.back().text);
  };
  for (std::size_t n = 0; lines.size() < 8000; ++n) {
    switch (n % 6) {
      case 0:
        add("CHAPTER HEADING", 72, 2.5 * kPitch);
        break;
      case 1:
      case 4:
        add("Body text that runs on, ending with a word broken in two by a socio-", n % 4 ? 90 : 72,
            n % 8 ? kPitch : 2 * kPitch);
        for (std::size_t k = 0; k < n % 5; ++k) {
          add("economic word and more body text without a full stop, going on", 72, kPitch);
        }
        add("until the closing line of the paragraph.", 72, kPitch);
        break;
      case 2:
        add("\u2022 a bullet item that runs on to a second line", 72, kPitch);
        // The document's own spelling, which the joins in every part follow.
        add("where the socioeconomic item hangs right of the bullet", 84, kPitch);
        break;
      case 3:
        add("2.3 Numbered heading", 72, 2 * kPitch);
        // A title set large that wraps, its second line further below than the body's pitch.
        add("Annual report of the year", 72, 2 * kPitch, 26.0);
        add("2023", 72, 29.4, 26.0);
        break;
      case 5:
        add("   ", 72, kPitch);
        break;
    }
  }
  PageMeasures m = measures();
  for (std::uint32_t p = 1; p <= page; ++p) m.left_margins[p] = 72.0;
  const auto one = build_paragraphs(lines, m, 1);
  std::set<std::pair<std::uint32_t, double>> firsts;
  for (const PdfParagraph& p : one) firsts.insert({p.page, p.first_y});
  std::size_t apart = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!starts_apart(lines, i, m) || lines[i].text == "   ") continue;
    ++apart;
    EXPECT_TRUE(firsts.contains({lines[i].page, lines[i].y})) << i << " " << lines[i].text;
  }
  ASSERT_GT(apart, 1000u);
  ASSERT_LT(apart + 1000, lines.size());

  const auto four = build_paragraphs(lines, m, 4);
  ASSERT_EQ(four.size(), one.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].text.find("socio-economic"), std::string::npos) << i << " " << one[i].text;
    EXPECT_EQ(four[i].text, one[i].text) << i;
    EXPECT_EQ(four[i].gap_above, one[i].gap_above) << i;
    EXPECT_EQ(four[i].gap_below, one[i].gap_below) << i;
    EXPECT_EQ(four[i].first_y, one[i].first_y) << i;
    EXPECT_EQ(four[i].last_y, one[i].last_y) << i;
    EXPECT_EQ(four[i].page, one[i].page) << i;
    EXPECT_EQ(four[i].bulleted, one[i].bulleted) << i;
    EXPECT_EQ(four[i].page_start, one[i].page_start) << i;
  }
}

}  // namespace
}  // namespace zelt::pdf
