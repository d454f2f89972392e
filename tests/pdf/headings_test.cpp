/*
 * Checks classify_headings, which gives each paragraph a heading level (0 for body text, 1 and up
 * for headings) from its text, size, page, spacing and font, measured against the body size and
 * line pitch passed in. It also checks is_author_line, which recognises a line of initials and a
 * surname. Most cases go through level_of, which classifies the paragraph after one body paragraph
 * on page 1. The builders change one property at a time from an inline body paragraph. The spacing
 * tests call classify_headings on whole sequences to show how page starts and missing gaps are
 * treated.
 */
#include "pdf/headings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace zelt::pdf {
namespace {

// Body font size in points that every paragraph is measured against; the size rule's 1.22 times
// this is 14.64, so a 14.6 paragraph falls just under it.
constexpr double kBody = 12.0;
// Line pitch, 1.2 times kBody; the gap thresholds of the isolated-line rule are multiples of it.
constexpr double kPitch = 14.4;
// Used as a gap below to mean unbounded space, so only the gap above decides.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A paragraph in running text on page 1: body size, one pitch above and below, with an
// earlier paragraph on its page.
PdfParagraph inline_paragraph(std::string text, double size = kBody) {
  PdfParagraph p;
  p.text = std::move(text);
  p.size = size;
  p.page = 1;
  // One pitch above and below is ordinary line spacing, too little for the isolated-line rule, so
  // an inline paragraph can only become a heading by another rule.
  p.gap_above = kPitch;
  p.gap_below = kPitch;
  return p;
}

// The same paragraph standing apart: two pitches above and below.
PdfParagraph isolated(std::string text) {
  PdfParagraph p = inline_paragraph(std::move(text));
  // Two pitches each way clears both gap thresholds traced in SpaceAboveAndBelowOfTheIsolatedLine.
  p.gap_above = 2 * kPitch;
  p.gap_below = 2 * kPitch;
  return p;
}

// The same paragraph set on two lines.
PdfParagraph two_lines(PdfParagraph p) {
  // The isolated-line rule refuses a two-line paragraph, as "Results:" shows, unless it is a
  // section name such as "Introduction".
  p.line_count = 2;
  return p;
}

// The same paragraph read right to left.
PdfParagraph right_to_left(PdfParagraph p) {
  // With this set, a Latin capital at the start of the line no longer counts as the capital start
  // of a title.
  p.right_to_left = true;
  return p;
}

// The level of `p` classified after a body paragraph on page 1.
int level_of(const PdfParagraph& p) {
  // The body paragraph comes first so that p is not the first paragraph of page 1, which never
  // stands apart when nothing measures the space above it; p's level is at index 1.
  const std::vector<PdfParagraph> paragraphs = {inline_paragraph("Вводный абзац текста."), p};
  return classify_headings(paragraphs, kBody, kPitch)[1];
}

// Builds strings of an exact length on either side of a limit.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(ClassifyHeadings, RulesAndTheirLimits) {
  // The limit counts characters: in UTF-8 each Cyrillic letter takes two bytes, so by byte count
  // this string would be far past 120 and the 120 case could not pass.
  const std::string caps_120 = "ЗАГОЛОВОК " + repeat("АБВГДЕ ", 15) + "ЖЗИЙК";  // 10+105+5
  const struct {
    const char* name;
    PdfParagraph paragraph;
    int level;
  } cases[] = {
      // Capitals.
      {"capitals", inline_paragraph("ГЛАВА 1. ОБЩИЕ ПОЛОЖЕНИЯ"), 1},
      {"capitals with an address", inline_paragraph("СМ. HTTP://EXAMPLE.COM"), 0},
      {"capitals with @", inline_paragraph("ПИШИТЕ НА INFO@HOST"), 0},
      {"capitals with %", inline_paragraph("РОСТ НА 50%"), 0},
      {"capitals with a 23-character token", inline_paragraph("ABCDEFGHIJKLMNOPQRSTUVW"), 0},
      {"capitals with a 22-character token", inline_paragraph("ABCDEFGHIJKLMNOPQRSTUV"), 1},
      {"capitals in short words", inline_paragraph("A B C D"), 0},
      {"capitals of 120 characters", inline_paragraph(caps_120), 1},
      {"capitals of 121 characters", inline_paragraph(caps_120 + "П"), 0},
      // Size.
      {"1.22 body sizes", inline_paragraph("Some words here", 1.22 * kBody), 1},
      {"just under 1.22 body sizes", inline_paragraph("Some words here", 14.6), 0},
      // Addresses: a heading is spoken whole, where body text has them cut.
      {"large, an author line with an e-mail address",
       inline_paragraph("Nikos Keeper (help-lamps@harbour.example)", 1.22 * kBody), 0},
      {"large, a web address", inline_paragraph("Lamps: https://harbour.example/lamps", 20), 0},
      {"apart, an author line with an e-mail address",
       isolated("Anna Keeper, anna@harbour.example"), 0},
      {"numbered, a macro's @ that is no address", inline_paragraph("16.4 About \\@ptsize"), 2},
      {"large and 120 characters", inline_paragraph(repeat("Abcdefghi ", 12), 20), 1},
      // Numbering.
      {"two groups", inline_paragraph("2.1 Постановка задачи"), 2},
      {"three groups", inline_paragraph("2.1.3 Пример"), 3},
      {"one group", inline_paragraph("2. Методы"), 0},
      {"one group, even standing apart", isolated("2. Методы"), 0},  // starts with a digit
      {"with an equals sign", inline_paragraph("3.1 Сила = масса × ускорение"), 0},
      {"numbered, 100 characters", inline_paragraph("1.1 " + repeat("текст ", 16)), 2},
      {"numbered, 101 characters", inline_paragraph("1.1 " + repeat("текст ", 16) + "а"), 0},
      // Section names.
      {"section name with a full stop", inline_paragraph("Введение."), 1},
      {"section name with a colon", inline_paragraph("Список литературы:"), 1},
      {"section name in capitals", inline_paragraph("REFERENCES!"), 1},
      {"section name among words", inline_paragraph("Введение в теорию"), 0},
      {"section name among words, apart", isolated("Введение в теорию"), 1},
      {"section name of 40 characters", inline_paragraph("Введение" + repeat(".", 32)), 1},
      {"section name of 41 characters", inline_paragraph("Введение" + repeat(".", 33)), 0},
      // Isolated lines.
      {"author line apart", isolated("А. Б. Иванов"), 0},
      {"surname and initials apart", isolated("Иванов А.Б."), 0},
      {"name without initials apart", isolated("Иванов Андрей"), 1},
      {"full stop at the end", isolated("A short line."), 0},
      {"comma at the end", isolated("A short line,"), 0},
      {"Urdu full stop at the end", isolated("Firefox کو پر مسل نہیں ملی۔"), 0},
      {"Arabic comma at the end", isolated("PDF ملف جديد،"), 0},
      // Right-to-left scripts have no capitals: a Latin name opening their line marks no title.
      {"Latin capital start of a right-to-left line apart",
       right_to_left(isolated("Version 2 של התוכנה 3")), 0},
      {"the same line read left to right, apart", isolated("Version 2 של התוכנה 3"), 1},
      {"colon at the end", isolated("Results:"), 1},
      // A lead-in's colon and samples after it: the capital marks the lead-in alone.
      {"a lead-in and Arabic samples, apart", isolated("With KashidaOn: اﻟﻠﻪ، ﺟﻞ ﺟﻼﻟﻪ، اﮐﺒﺮ"), 0},
      {"a lead-in and lower-case samples, apart", isolated("Article: bAb-u 'l-madrasaT-i"), 0},
      {"a lead-in and samples without a space", isolated("Note:’alif madda"), 0},
      {"a title and its capitalised subtitle, apart", isolated("Part 2: Methods"), 1},
      {"a title with a time, apart", isolated("Doors open at 10:30 sharp"), 1},
      {"two lines apart", two_lines(isolated("Results:")), 0},
      {"two lines apart, a section name", two_lines(isolated("Introduction")), 1},
      {"lower-case start", isolated("results of the work"), 0},
      {"digit start", isolated("2 Results"), 0},
      {"3 characters", isolated("Abc"), 0},
      {"4 characters", isolated("Abcd"), 1},
      {"110 characters", isolated("A" + repeat("bcdefghij ", 10) + "bcdefghij"), 1},
      {"111 characters", isolated("A" + repeat("bcdefghij ", 10) + "bcdefghijk"), 0},
      // Refused before any rule.
      {"table caption", inline_paragraph("Таблица 3. Результаты", 20), 0},
      {"short table caption", inline_paragraph("Table 2", 20), 0},
      {"abbreviated table caption", inline_paragraph("ТАБЛ. 5 ДАННЫЕ"), 0},
      {"more number words than letter words", inline_paragraph("2019 2020 2021 Total", 20), 0},
      {"as many number words as letter words", inline_paragraph("2019 2020 Итого всего", 20), 1},
      {"ends with a hyphen", inline_paragraph("ВВЕДЕНИЕ-"), 0},
      {"a single letter", inline_paragraph("A1", 20), 0},
  };
  // All cases share one assertion, so the case name is streamed into the failure message to tell
  // which one broke.
  for (const auto& c : cases) EXPECT_EQ(level_of(c.paragraph), c.level) << c.name;
}

TEST(ClassifyHeadings, CodeAndContentsLinesAreNoHeadings) {
  // Sets the paragraph apart like isolated() and marks it monospaced, so each case differs from
  // its text-font twin only in the font; set at 1.22 body sizes it still passes the size rule.
  const auto code = [](std::string text, double size = kBody) {
    PdfParagraph p = isolated(std::move(text));
    p.size = size;
    p.monospaced = true;
    return p;
  };
  const struct {
    const char* name;
    PdfParagraph paragraph;
    int level;
  } cases[] = {
      {"capitals in a typewriter font", code("BEGIN"), 0},
      {"a numbered line in a typewriter font", code("2.1 Section of code"), 0},
      {"an isolated line in a typewriter font", code("Example program"), 0},
      {"a typewriter font set large", code("BEGIN", 1.22 * kBody), 1},
      {"the same capitals in a text font", isolated("BEGIN"), 1},
      {"a line ending with a semicolon", inline_paragraph("• INTEGER;"), 0},
      {"code punctuation", inline_paragraph("DEFINITIONS EXPLICIT TAGS ::="), 0},
      {"braces", isolated("MYPKIX1 { }"), 0},
      {"an identifier", inline_paragraph("MAX_LENGTH_SIZE"), 0},
      {"a call", isolated("Supposing foo() is called"), 0},
      {"a numbered heading with a call keeps its number", inline_paragraph("2.1 The foo() call"),
       2},
      {"code punctuation set large", inline_paragraph("CALL_FN_W_W", 1.22 * kBody), 1},
      {"a contents line with leaders", inline_paragraph("1 Introduction . . . . . . 3"), 0},
      {"a contents line in capitals", inline_paragraph("APPENDIX A COPYING........24"), 0},
      {"a numbered contents line", inline_paragraph("2.3 Methods .... 15"), 0},
      {"dots without a page number", inline_paragraph("ВВЕДЕНИЕ..."), 1},
      // Two columns of a contents list or an index that one line holds side by side, the
      // second's page number off the line or its letter on it.
      {"two contents lines side by side",
       inline_paragraph("4.1 The lamps and their wicks . . . . 13 Line numbering 31"), 0},
      {"an index line beside the next column's letter, set large",
       inline_paragraph("lamp_count . . . . . . . . . . 19 N", 1.22 * kBody), 0},
      {"an ellipsis before a number", isolated("Then... 3 keepers came"), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(level_of(c.paragraph), c.level) << c.name;
}

TEST(ClassifyHeadings, SpaceAboveAndBelowOfTheIsolatedLine) {
  // Every rule but spacing is held fixed: the same two-word text on one line, with only the gaps
  // and the page varied.
  const auto with_gaps = [](std::optional<double> above, double below, std::uint32_t page) {
    PdfParagraph p = isolated("Постановка задачи");
    p.gap_above = above;
    p.gap_below = below;
    p.page = page;
    return p;
  };
  // Thresholds traced: 1.35 × 14.4 = 19.44 above with 1.15 × 14.4 = 16.56 below passes. 1.34
  // pitches above fails even with endless space below, and 1.14 below fails even with two pitches
  // above. So each limit lies between those hundredths of a pitch.
  EXPECT_EQ(level_of(with_gaps(1.35 * kPitch, 1.15 * kPitch, 1)), 1);
  EXPECT_EQ(level_of(with_gaps(1.34 * kPitch, kInf, 1)), 0);
  EXPECT_EQ(level_of(with_gaps(2 * kPitch, 1.14 * kPitch, 1)), 0);

  // The first paragraph of page 1 with nothing above it never stands apart.
  PdfParagraph first = with_gaps(std::nullopt, kInf, 1);
  // With page_start set and no gap above, the lone first paragraph of page 1 gets 0 even with
  // endless space below.
  first.page_start = true;
  EXPECT_EQ(classify_headings({first}, kBody, kPitch), std::vector<std::uint8_t>{0});
  // On page 1 the first paragraph can, when a blank line above it measures the space.
  first.gap_above = 2 * kPitch;
  first.page_start = false;
  EXPECT_EQ(classify_headings({first}, kBody, kPitch), std::vector<std::uint8_t>{1});

  // From page 2 on the first paragraph of a page passes however little space is above it.
  PdfParagraph second = with_gaps(0.5 * kPitch, kInf, 2);
  PdfParagraph third = with_gaps(0.5 * kPitch, kInf, 2);  // not first on page 2
  // first passes on its two measured pitches and second on being first on page 2; third has the
  // same half-pitch gap as second but follows it on the page, so the gap counts and fails.
  EXPECT_EQ(classify_headings({first, second, third}, kBody, kPitch),
            (std::vector<std::uint8_t>{1, 1, 0}));
  // A missing space above counts as endless after page 1.
  third.gap_above = std::nullopt;
  // With its gap above unknown, third now passes too, though it is not first on its page.
  EXPECT_EQ(classify_headings({first, second, third}, kBody, kPitch),
            (std::vector<std::uint8_t>{1, 1, 1}));
}

// Accepted forms are initials before or after one surname, spaced or not, and a surname may carry
// an apostrophe or a hyphen. Refused are a single initial, no initials, a surname in capitals, two
// authors, a trailing full stop and more than 80 characters.
TEST(IsAuthorLine, InitialsAndSurname) {
  const struct {
    std::string text;
    bool author;
  } cases[] = {
      {"А. Б. Иванов", true},
      {"А.Б. Иванов", true},
      {"А.Б.Иванов", true},
      {"  Иванов А. Б. ", true},
      {"Иванов А.Б", true},
      {"D’arcy J. R.", true},
      {"J. R. O'neil", true},
      {"Петров-водкин К. С.", true},
      {"O’Brien J. R.", false},  // the surname's later letters must be lower case

      {"А. Иванов", false},
      {"Иванов", false},
      {"ИВАНОВ А. Б.", false},
      {"А. Б. Иванов и В. Г. Петров", false},
      {"А. Б. Иванов.", false},
      {"А. Б. И" + repeat("в", 73), true},  // 80 characters
      {"А. Б. И" + repeat("в", 74), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_author_line(c.text), c.author) << c.text;
}

// Eight threads call is_author_line at once; each writes only its own slot of results, and the -1
// start value shows any slot that was never written.
TEST(IsAuthorLine, SharedPatternUnderConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::vector<int> results(8, -1);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = is_author_line("Иванов А. Б.") ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  // Every thread must get the same true answer a single-threaded call gives.
  EXPECT_EQ(results, std::vector<int>(8, 1));
}

}  // namespace
}  // namespace zelt::pdf
