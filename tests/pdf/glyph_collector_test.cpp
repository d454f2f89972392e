#include "pdf/glyph_collector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace zelt::pdf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct GlyphCase {
  const char* name;
  TextMatrix m;
  double width;
  double font_size;
  bool kept;
  double size;  // expected when kept
};

TEST(RecordGlyph, KeepsHorizontalTextAndDropsTheUnusable) {
  const double c30 = std::sqrt(3.0) / 2, s45 = std::sqrt(0.5);
  const GlyphCase cases[] = {
      {"upright", {1, 0, 0, 1, 10, 700}, 0.5, 10, true, 10},
      {"rotated 90", {0, 1, -1, 0, 10, 700}, 0.5, 10, false, 0},
      {"rotated 45: passes the slope test, size 0",
       {s45, s45, -s45, s45, 10, 700},
       0.5,
       10,
       false,
       0},
      {"rotated 30: reduced size",
       {c30, 0.5, -0.5, c30, 10, 700},
       0.5,
       10,
       true,
       std::sqrt(0.5) * 10},
      {"mirrored", {-1, 0, 0, 1, 10, 700}, 0.5, 10, true, 10},
      {"size exactly 0.5", {1, 0, 0, 1, 10, 700}, 0.5, 0.5, true, 0.5},
      {"size 0.49", {1, 0, 0, 1, 10, 700}, 0.5, 0.49, false, 0},
      {"size not a number", {1, 0, 0, 1, 10, 700}, 0.5, kNaN, false, 0},
      {"size infinite", {1, 0, 0, 1, 10, 700}, 0.5, kInf, false, 0},
      {"width infinite", {1, 0, 0, 1, 10, 700}, kInf, 10, false, 0},
      {"width not a number", {1, 0, 0, 1, 10, 700}, kNaN, 10, false, 0},
      {"x infinite", {1, 0, 0, 1, kInf, 700}, 0.5, 10, false, 0},
      {"y not a number is kept", {1, 0, 0, 1, 10, kNaN}, 0.5, 10, true, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphCollector collector;
    collector.start_page(1, 0, 0, 612, 792);
    collector.record_glyph(c.m, c.width, c.font_size, "g");
    ASSERT_EQ(collector.glyphs.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    const PdfGlyph& g = collector.glyphs[0];
    EXPECT_NEAR(g.size, c.size, 1e-9);
    EXPECT_NEAR(g.advance, c.width * c.size, 1e-9);
    EXPECT_EQ(g.x, c.m.e);
    if (std::isnan(c.m.f)) {
      EXPECT_TRUE(std::isnan(g.y));
    } else {
      EXPECT_EQ(g.y, 792 - c.m.f);
    }
    EXPECT_EQ(g.page, 1u);
    EXPECT_EQ(g.text, "g");
  }
}

TEST(StartPage, SizeIsTheMediaBoxAndALaterStartReplacesIt) {
  GlyphCollector collector;
  collector.start_page(1, 10, 20, 310, 520);  // lower edge not at 0: y is still height - f
  collector.record_glyph({1, 0, 0, 1, 50, 120}, 0.5, 10, "a");
  collector.start_page(2, 0, 0, 100, 200);
  collector.start_page(2, 0, 0, 300, 400);
  EXPECT_EQ(collector.glyphs.at(0).y, 380);
  EXPECT_EQ(collector.page, 2u);
  EXPECT_EQ(collector.page_height, 400);
  const std::map<std::uint32_t, std::pair<double, double>> sizes{{1, {300, 500}}, {2, {300, 400}}};
  EXPECT_EQ(collector.page_sizes, sizes);
  // A page without glyphs gives no line but keeps its size.
  auto lines = build_lines(collector.glyphs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].page, 1u);
}

PdfGlyph glyph(std::string text, double x, double y, double size = 10, double width = 0.5,
               std::uint32_t page = 1) {
  return PdfGlyph{page, std::move(text), x, y, size, width * size};
}

std::vector<std::string> texts(const std::vector<PdfLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

using Texts = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::vector<PdfGlyph> glyphs;
  Texts lines;
};

TEST(BuildLines, ToleranceBoundaries) {
  const LineCase cases[] = {
      // Same line when |dy| <= 0.8 x the larger size.
      {"dy exactly 0.8 x size", {glyph("a", 0, 100), glyph("b", 5, 108)}, {"ab"}},
      {"dy a little more", {glyph("a", 0, 100), glyph("b", 5, 108.001)}, {"a", "b"}},
      {"the joining glyph's own size counts",
       {glyph("a", 0, 100, 5), glyph("b", 3, 108, 10)},
       {"ab"}},
      {"the largest size already in the line counts",
       {glyph("a", 0, 100, 5), glyph("B", 3, 100, 10), glyph("c", 8, 107.9, 5)},
       {"aBc"}},
      {"a blank glyph's size counts too",
       {glyph(" ", 0, 100, 20), glyph("a", 10, 115.9, 5)},
       {" a"}},
      {"tolerance measured from the line's first glyph, not the last",
       {glyph("a", 0, 100), glyph("b", 5, 107), glyph("c", 10, 114)},
       {"ab", "c"}},
      // A space when the gap exceeds 0.15 x the following glyph's size.
      {"gap exactly 0.15 x size", {glyph("a", 0, 100), glyph("b", 6.5, 100)}, {"ab"}},
      {"gap a little more", {glyph("a", 0, 100), glyph("b", 6.51, 100)}, {"a b"}},
      {"overlap", {glyph("a", 0, 100), glyph("b", 3, 100)}, {"ab"}},
      {"gap measured by the following glyph's size",
       {glyph("a", 0, 100), glyph("B", 7.9, 100, 20)},
       {"aB"}},
      // Faked bold: each glyph shown twice a hair apart is read once.
      {"a glyph shown again within 0.1 x size",
       {glyph("A", 0, 100), glyph("A", 0.04, 100), glyph("B", 5, 100), glyph("B", 6, 100.5)},
       {"AB"}},
      {"the same letter further off stays", {glyph("o", 0, 100), glyph("o", 1.01, 100)}, {"oo"}},
      {"the previous glyph in x order, blank or not",
       {glyph("a", 0, 100), glyph(" ", 5, 100), glyph("b", 12, 100)},
       {"a  b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(build_lines(c.glyphs)), c.lines);
  }
}

TEST(BuildLines, ALineOfEqualAdvancesIsMonospaced) {
  // Glyphs of one size, each advancing by its own width (as a share of the size), 10 apart, in
  // face 1 unless another is given.
  struct Glyph {
    std::string text;
    double width;
    std::uint32_t face = 1;
  };
  const auto row = [](std::vector<Glyph> glyphs) {
    std::vector<PdfGlyph> out;
    double x = 0;
    for (auto& [text, width, face] : glyphs) {
      out.push_back(glyph(std::move(text), x, 100, 10, width));
      out.back().face = face;
      x += 10;
    }
    return out;
  };
  const struct {
    const char* name;
    std::vector<PdfGlyph> glyphs;
    bool monospaced;
    bool face_monospaced;  // the glyphs of the line's face alone
  } cases[] = {
      {"typewriter capitals", row({{"B", 0.6}, {"E", 0.6}, {"G", 0.6}, {"I", 0.6}, {"N", 0.6}}),
       true, true},
      {"three glyphs", row({{"E", 0.6}, {"N", 0.6}, {"D", 0.6}}), true, true},
      {"within a hundredth of the width", row({{"E", 0.6}, {"N", 0.605}, {"D", 0.6}}), true, true},
      {"text-font capitals", row({{"E", 0.611}, {"N", 0.722}, {"D", 0.722}}), false, false},
      {"two glyphs say nothing", row({{"O", 0.6}, {"K", 0.6}}), false, false},
      {"one letter repeated says nothing", row({{"M", 0.6}, {"M", 0.6}, {"M", 0.6}}), false, false},
      {"a space glyph does not count", row({{"a", 0.6}, {" ", 0.25}, {"b", 0.6}, {"c", 0.6}}), true,
       true},
      // Every face sets ideographs, kana and Hangul one em wide.
      {"ideographs and kana", row({{"日", 1.0}, {"本", 1.0}, {"語", 1.0}, {"の", 1.0}}), false,
       false},
      {"Hangul", row({{"한", 1.0}, {"국", 1.0}, {"어", 1.0}}), false, false},
      {"a CJK face beside a Latin word in a face of its own",
       row({{"D", 0.72, 2},
            {"e", 0.59, 2},
            {"b", 0.64, 2},
            {"は", 1.0},
            {"灯", 1.0},
            {"台", 1.0},
            {"守", 1.0}}),
       false, false},
  };
  for (const auto& c : cases) {
    const auto lines = build_lines(c.glyphs);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].monospaced, c.monospaced) << c.name;
    EXPECT_EQ(lines[0].face_monospaced, c.face_monospaced) << c.name;
  }
}

TEST(BuildLines, OrdersPagesThenRowsThenColumns) {
  std::vector<PdfGlyph> glyphs = {
      glyph("p2", 0, 50, 10, 0.5, 2),
      glyph("d", 30, 300),
      glyph("c", 0, 300),
      glyph("b", 40, 100),
      glyph("a", 0, 101),
  };
  auto lines = build_lines(glyphs);
  EXPECT_EQ(texts(lines), (Texts{"a b", "c d", "p2"}));
  EXPECT_EQ(lines[2].page, 2u);
  EXPECT_EQ(lines[0].y, 101);  // y of the left-most glyph
}

TEST(BuildLines, IdenticalPositionsKeepTheOrderShown) {
  EXPECT_EQ(texts(build_lines({glyph("a", 0, 100), glyph("b", 0, 100)})), Texts{"ab"});
  EXPECT_EQ(texts(build_lines({glyph("b", 0, 100), glyph("a", 0, 100)})), Texts{"ba"});
}

TEST(BuildLines, SuperscriptJoinsAndGivesItsYWhenLeftMost) {
  auto left = build_lines({glyph("2", 0, 96, 6), glyph("x", 3, 100)});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].text, "2x");
  EXPECT_EQ(left[0].y, 96);
  auto right = build_lines({glyph("x", 0, 100), glyph("2", 5, 96, 6)});
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].y, 100);
  EXPECT_EQ(right[0].size, 10);
}

TEST(BuildLines, MeasuresComeFromInkedGlyphs) {
  auto lines = build_lines({glyph("a", 10, 100, 8), glyph(" ", 14, 100, 30), glyph("", 29, 100)});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "a ");  // white space at the ends stays
  EXPECT_EQ(lines[0].x_left, 10);
  EXPECT_EQ(lines[0].x_right, 14);  // 10 + 0.5 x 8; the blank glyphs do not count
  EXPECT_EQ(lines[0].size, 8);
}

TEST(BuildLines, WhiteSpaceOnlyLineIsEmptyWithDefaultMeasures) {
  // U+00A0 and U+3000 are white space too.
  auto lines = build_lines({glyph(" ", -3, 100), glyph("\u00A0", 2, 100), glyph("\u3000", 8, 100)});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_EQ(lines[0].size, 12.0);
  EXPECT_EQ(lines[0].x_left, -3);
  EXPECT_EQ(lines[0].x_right, 0);  // max(x_left, 0)
}

// A line takes the face most of its inked glyphs are set in; a font embedded as several subsets
// ("ABCDEF+CMBX10", "GHIJKL+CMBX10") is one face.
TEST(BuildLines, ALineIsSetInTheFaceOfMostOfItsGlyphs) {
  EXPECT_EQ(face_key("ABCDEF+CMBX10"), face_key("GHIJKL+CMBX10"));
  EXPECT_EQ(face_key("ABCDEF+CMBX10"), face_key("CMBX10"));
  EXPECT_NE(face_key("CMBX10"), face_key("CMR10"));
  EXPECT_NE(face_key("abcdef+CMBX10"), face_key("CMBX10"));  // no subset tag
  EXPECT_NE(face_key(""), 0u);
  const std::uint32_t bold = face_key("CMBX10");
  const std::uint32_t roman = face_key("CMR10");
  std::vector<PdfGlyph> glyphs;
  // "abc efgh": a bold word in a roman line, the space between them set in bold (blank glyphs
  // count for no face, or the two would tie)
  const char* faces = "bbb rrrr";
  for (std::size_t i = 0; i < 8; ++i) {
    PdfGlyph g = glyph(faces[i] == ' ' ? " " : std::string(1, static_cast<char>('a' + i)),
                       100 + 5.0 * static_cast<double>(i), 700);
    g.face = faces[i] == 'r' ? roman : bold;
    glyphs.push_back(g);
  }
  const auto lines = build_lines(glyphs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].face, roman);
}

// A gap wider than two of the glyphs' size is no word space: the cells of a table.
TEST(BuildLines, AGapWiderThanAnyWordSpaceSpreadsTheLine) {
  const struct {
    const char* name;
    double gap;  // between the advance of "a" and "b", in sizes
    bool spread;
  } cases[] = {
      {"a word space", 0.3, false},
      {"a justified line's wide space", 1.5, false},
      {"the gutter between two cells", 2.5, true},
  };
  for (const auto& c : cases) {
    const std::vector<PdfGlyph> glyphs = {glyph("a", 100, 700), glyph("b", 105 + 10 * c.gap, 700)};
    const auto lines = build_lines(glyphs);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].text, "a b") << c.name;
    EXPECT_EQ(lines[0].spread, c.spread) << c.name;
  }
}

TEST(BuildLines, PrivateUseBulletBecomesU2022) {
  auto lines = build_lines({glyph("\uF0B7", 0, 100), glyph("item", 10, 100)});
  EXPECT_EQ(texts(lines), Texts{"\u2022 item"});
  EXPECT_EQ(texts(build_lines({glyph("\uE000\uF8FF\uF900", 0, 100)})), Texts{"\u2022\u2022\uF900"});
}

// A NaN y makes the comparison of a y-sort no strict weak ordering, so such glyphs are set
// aside before sorting: each becomes a line of its own after the page's other lines, and the
// glyphs around them still form their lines. Infinite y sorts normally but joins nothing.
TEST(BuildLines, GlyphsWithoutAFiniteYStandAlone) {
  std::vector<PdfGlyph> glyphs;
  for (int i = 0; i < 40; ++i) {  // enough for the sort to take its general road
    glyphs.push_back(glyph("x", 10.0 * i, i % 2 ? 100 : 200));
    if (i % 7 == 0) glyphs.push_back(glyph("n", 5, kNaN));
  }
  glyphs.push_back(glyph("i", 0, kInf));
  glyphs.push_back(glyph("j", 0, kInf));
  auto lines = build_lines(glyphs);
  ASSERT_EQ(lines.size(), 2u + 2u + 6u);
  EXPECT_EQ(lines[0].y, 100);
  EXPECT_EQ(lines[1].y, 200);
  EXPECT_EQ(lines[2].text, "i");
  EXPECT_EQ(lines[3].text, "j");
  for (std::size_t i = 4; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text, "n");
    EXPECT_TRUE(std::isnan(lines[i].y));
  }
}

// What a page shows, in the order shown: text, x, y on a page 792 high, width for size 10.
struct Shown {
  const char* text;
  double x;
  double y = 100;
  double width = 0.5;
};

void show(GlyphCollector& collector, const std::vector<Shown>& glyphs) {
  for (const Shown& g : glyphs) {
    collector.record_glyph({1, 0, 0, 1, g.x, 792 - g.y}, g.width, 10, g.text);
  }
}

// A collector of one page that was shown the glyphs.
GlyphCollector collected(const std::vector<Shown>& glyphs) {
  GlyphCollector collector;
  collector.start_page(1, 0, 0, 612, 792);
  show(collector, glyphs);
  return collector;
}

std::vector<std::string> glyph_texts(const GlyphCollector& collector) {
  std::vector<std::string> out;
  for (const PdfGlyph& g : collector.glyphs) out.push_back(g.text);
  return out;
}

TEST(RecordGlyph, AMarkJoinsTheLetterItStandsOver) {
  const struct {
    const char* name;
    std::vector<Shown> shown;
    Texts glyphs;
  } cases[] = {
      {"a Thai vowel shown after its letter", {{"ก", 0, 100, 0.7}, {"ิ", 6.8, 100, 0}}, {"กิ"}},
      {"a tone mark a hair beyond the letter's right edge, a little higher",
       {{"ข", 0, 100, 0.65}, {"้", 6.6, 99.9, 0}, {"อ", 6.4, 100, 0.65}},
       {"ข้", "อ"}},
      {"two marks on one letter", {{"ร", 0}, {"ู", 4.9, 100, 0}, {"้", 5.2, 100, 0}}, {"รู้"}},
      {"an Arabic mark shown before its letter, in the order of display",
       {{"د", 0}, {"ّ", 8, 98, 0}, {"د", 6}},
       {"د", "دّ"}},
      {"an Arabic mark over the end of the letter before, shown in the order of display",
       {{"ة", 0, 100, 0.98}, {"ّ", 8.6, 100, 0}, {"ي", 9.8, 100, 0.43}},
       {"ة", "يّ"}},
      {"an Arabic mark shown after its letter, in reading order",
       {{"ي", 10, 100, 0.43}, {"ّ", 12, 100, 0}, {"ب", 4, 100, 0.6}},
       {"يّ", "ب"}},
      {"a mark over no letter stays, the next one joins",
       {{"a", 0}, {"\u0301", 20, 100, 0}, {"ก", 30, 100, 0.7}, {"ิ", 36.8, 100, 0}},
       {"a", "\u0301", "กิ"}},
      {"a mark on another line stays",
       {{"ก", 0}, {"ิ", 1, 120, 0}, {"ข", 10}, {"้", 14.9, 100, 0}},
       {"ก", "ิ", "ข้"}},
      {"a mark does not join a space",
       {{" ", 0}, {"ิ", 1, 100, 0}, {"ก", 20}, {"ิ", 24.9, 100, 0}},
       {" ", "ิ", "กิ"}},
      {"a spacing vowel sign is a glyph of its own, and takes the mark over it",
       {{"क", 0}, {"ा", 5}, {"ं", 9.5, 100, 0}},
       {"क", "ां"}},
      {"two marks shown before their letter in the order of display, each on its own",
       {{"מ", 0, 100, 0.79}, {"ָ", 10.6, 100, 0}, {"ׁ", 14.3, 100, 0}, {"ש", 7.9, 100, 0.87}},
       {"מ", "שָׁ"}},
      {"a mark after a full stop, over the right-to-left letter shown after it",
       {{".", 0, 100, 0.32}, {"ֹ", 3.3, 100, 0}, {"ו", 3.2, 100, 0.36}},
       {".", "וֹ"}},
      // LibreOffice in Ezra SIL SR: a cantillation mark and a vowel of the letter after the one
      // before them in the order of display, the first over that letter's end (בָּרָ֣א, פְּנֵ֣י).
      {"two marks before their letter, the first over the letter before",
       {{"א", 0, 100, 0.596},
        {"\u05A3", 6.42, 100, 0},
        {"\u05B8", 9.55, 100, 0},
        {"ר", 5.91, 100, 0.674}},
       {"א", "ר\u05A3\u05B8"}},
      {"two marks over the letter before, the first hanging past the end of their own",
       {{"י", 0, 100, 0.337},
        {"\u05A3", 1.64, 100, 0},
        {"\u05B5", 4.84, 100, 0},
        {"נ", 3.34, 100, 0.35}},
       {"י", "נ\u05A3\u05B5"}},
      // XeTeX: each vowel before its letter, the second at the end of the letter before (يَلِد).
      {"marks of two letters in a row, each before its letter",
       {{"د", 0, 100, 0.486},
        {"\u0650", 2.58, 100, 0},
        {"ل", 4.86, 100, 0.186},
        {"\u064E", 4.62, 100, 0},
        {"ي", 6.72, 100, 0.19}},
       {"د", "ل\u0650", "ي\u064E"}},
      // Fonts hang a mark up to a quarter em past the end of its letter.
      {"a holam past the left end of a lamed, in reading order",
       {{"ל", 20, 100, 0.52}, {"ֹ", 18.3, 100, 0}, {"ה", 13.7, 100, 0.63}},
       {"לֹ", "ה"}},
      {"a Burmese anusvara past a medial ya",
       {{"ပ", 0, 100, 0.68}, {"ျ", 6.8, 100, 0.26}, {"ံ", 11.2, 100, 0}, {"ဖ", 9.4, 100, 0.9}},
       {"ပ", "ျံ", "ဖ"}},
      // Letters set without an advance belong to the letter they stand over, as marks do.
      {"a Khmer subscript, set lower, and the vowel under it",
       {{"ខ", 0, 100, 0.76}, {"្ល", 7.6, 100.3, 0}, {"ួ", 7.6, 103, 0}, {"ន", 7.6, 100, 0.76}},
       {"ខ្លួ", "ន"}},
      {"lam-alef: the alef set over the lam, in reading order",
       {{"ا", 16, 100, 0.24}, {"ل", 10, 100, 0.52}, {"ا", 10, 100, 0}, {"م", 4, 100, 0.6}},
       {"ا", "لا", "م"}},
      {"lam-alef in the order of display: the alef before its lam, over the letter before too",
       {{"ل", 0, 100, 0.71}, {"ا", 7.1, 100, 0}, {"ل", 7.1, 100, 0.73}, {"خ", 14.4, 100, 0.76}},
       {"ل", "لا", "خ"}},
      // A Latin, Greek or Cyrillic letter without an advance is a letter all the same (a font
      // without widths, each glyph placed where it stands): it takes no letter's place.
      {"a Latin letter without an advance before the letter at its place",
       {{"t", 0, 100, 0}, {"h", 0.4}, {"e", 6}},
       {"t", "h", "e"}},
      {"a Cyrillic letter without an advance at the end of the one before",
       {{"д", 0}, {"а", 5, 100, 0}},
       {"д", "а"}},
      // WeasyPrint gives a cluster's text to one of its glyphs, drawn without an advance over
      // the end of the one before, which has no text (Khmer លើ, Burmese ရီ).
      {"a Khmer cluster carried by its last glyph, before a letter and its vowel",
       {{"", 0, 100, 1.135}, {"លើ", 11.23, 100, 0}, {"ព", 11.35, 100, 0.757}, {"ិ", 18.67, 100, 0}},
       {"លើ", "ពិ"}},
      {"a Burmese cluster carried by its last glyph, before a visarga",
       {{"", 0, 100, 0.626}, {"ရီ", 5.19, 100, 0}, {"း", 6.25, 100, 0.308}},
       {"ရီ", "း"}},
      {"a mark alone over a glyph without text stays as shown",
       {{"", 0, 100, 0.24}, {"ّ", 1.66, 100, 0}, {"ا", 4, 100, 0.3}},
       {"", "ّ", "ا"}},
      // A zero-width non-joiner drawn as a space pulled back by a kern.
      {"a non-joiner between two Persian letters, in the order of display",
       {{"ن", 0, 100, 0.36},
        {"\u200C", 3.6, 100, 0.34},
        {"ی", 3.6, 100, 1.16},
        {"م", 15.2, 100, 0.69}},
       {"ن", "ی\u200C", "م"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(glyph_texts(collected(c.shown)), c.glyphs);
  }
}

TEST(BuildLines, AClusterWhoseTextOneGlyphCarriesOpensNoGap) {
  const struct {
    const char* name;
    std::vector<Shown> shown;
    const char* read;
  } cases[] = {
      // wkhtmltopdf: a vowel sign without text or advance drawn back over its letter.
      {"a glyph without text or advance over the letter before",
       {{"ပ", 0, 100, 0.583}, {"", 4.04, 100, 0}, {"ဂ", 5.83, 100, 0.583}},
       "ပဂ"},
      // WeasyPrint: the text on the last glyph of each cluster, drawn over the first one's end.
      {"two clusters, each with its text on its last glyph",
       {{"", 0, 100, 0.582}, {"ပု", 3.98, 100, 0}, {"", 5.84, 100, 0.582}, {"ဂံ", 10.21, 100, 0}},
       "ပုဂံ"},
      {"a word space after a glyph without text or advance",
       {{"a", 0}, {"", 5, 100, 0}, {"b", 10}},
       "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(build_lines(collected(c.shown).glyphs)), Texts{c.read});
  }
}

TEST(EndSpan, TheSpansGlyphsBecomeOneWithItsText) {
  const struct {
    const char* name;
    std::vector<Shown> span;
    const char* text;
    Texts glyphs;
    double x, advance;  // of the last glyph
  } cases[] = {
      {"a cluster shown out of reading order",
       {{"�", 10, 100, 0.3}, {"न", 13, 100, 0.6}},
       "नि",
       {"क", "नि"},
       10,
       9},
      // The first glyph is a mark: it does not join the letter before the span.
      {"a Thai vowel drawn as two glyphs", {{"ํ", 4, 100, 0}, {"า", 5}}, "ำ", {"क", "ำ"}, 5, 5},
      {"an empty text leaves the glyphs as shown", {{"1", 10}}, "", {"क", "1"}, 10, 5},
      {"glyphs of two lines stay as shown",
       {{"a", 0, 100}, {"b", 0, 120}},
       "ab",
       {"क", "a", "b"},
       0,
       5},
      {"a span without glyphs", {}, "x", {"क"}, 0, 5},
      // cairo gives a letter's two marks a span of their own when it draws them in another order
      // than they are written; the span stands a little left of the letter.
      {"marks alone join the letter before the span",
       {{"\u05BC", -1, 99, 0}, {"\u05B8", 0.5, 100, 0}},
       "\u05B8\u05BC",
       {"क\u05B8\u05BC"},
       0,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphCollector collector;
    collector.start_page(1, 0, 0, 612, 792);
    show(collector, {{"क", 0}});
    const std::size_t first = collector.begin_span();
    show(collector, c.span);
    collector.end_span(first, c.text);
    EXPECT_EQ(glyph_texts(collector), c.glyphs);
    EXPECT_EQ(collector.glyphs.back().x, c.x);
    EXPECT_EQ(collector.glyphs.back().advance, c.advance);
    // A mark after the span joins the glyph before it again.
    const PdfGlyph& last = collector.glyphs.back();
    show(collector, {{"\u0301", last.x + 1, last.y, 0}});
    EXPECT_EQ(collector.glyphs.back().text, c.glyphs.back() + "\u0301");
  }
}

// Chromium gives each letter of an Arabic word a span of its own, and draws a zero-width
// non-joiner as a space in one, at the place of the letter after it in the order of display
// (همه‌چیز: "چ", the non-joiner, "ه"). The non-joiner stays between the two letters it
// keeps apart, whether that letter is a span's or not.
TEST(EndSpan, TheLetterOfASpanTakesTheLooseMarksBeforeIt) {
  struct Item {
    const char* span;  // the span's text, nullptr for a glyph shown outside any span
    Shown glyph;
  };
  const struct {
    const char* name;
    std::vector<Item> shown;
    Texts glyphs;
  } cases[] = {
      {"the letter after the non-joiner in a span",
       {{"چ", {"ﭼ", 0, 100, 0.676}},
        {"\u200C", {" ", 6.76, 100, 0.326}},
        {"ه", {"ﻪ", 6.76, 100, 0.553}},
        {"م", {"ﻤ", 12.29, 100, 0.597}}},
       {"چ", "ه\u200C", "م"}},
      {"the letter after the non-joiner without one",
       {{"ک", {"ﮐ", 0, 100, 0.553}},
        {"\u200C", {" ", 5.53, 100, 0.326}},
        {nullptr, {"ب", 5.53, 100, 0.903}},
        {"ا", {"ﺎ", 14.56, 100, 0.312}}},
       {"ک", "ب\u200C", "ا"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphCollector collector;
    collector.start_page(1, 0, 0, 612, 792);
    for (const Item& item : c.shown) {
      if (item.span == nullptr) {
        show(collector, {item.glyph});
        continue;
      }
      const std::size_t first = collector.begin_span();
      show(collector, {item.glyph});
      collector.end_span(first, item.span);
    }
    EXPECT_EQ(glyph_texts(collector), c.glyphs);
  }
}

// Glyphs side by side from x = 0, each 5 wide; "" leaves a gap that reads as a space.
std::vector<PdfGlyph> side_by_side(const std::vector<std::string>& shown) {
  std::vector<PdfGlyph> glyphs;
  double x = 0;
  for (const std::string& text : shown) {
    if (!text.empty()) glyphs.push_back(glyph(text, x, 100));
    x += 5;
  }
  return glyphs;
}

// The characters of `shown`, as it stands from left to right, a glyph each; a space leaves a gap.
std::vector<std::string> glyphs_of(std::string_view shown) {
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < shown.size();) {
    const std::size_t start = pos;
    pos += 1;
    while (pos < shown.size() && (static_cast<unsigned char>(shown[pos]) & 0xC0) == 0x80) ++pos;
    const std::string_view c = shown.substr(start, pos - start);
    out.emplace_back(c == " " ? std::string_view() : c);
  }
  return out;
}

TEST(BuildLines, RightToLeftTextIsReadFromTheRight) {
  const struct {
    const char* name;
    std::vector<std::string> shown;  // left to right
    const char* read;
  } cases[] = {
      {"Hebrew",
       {"י", "ק", "פ", "ו", "א", "", "ה", "ל", "י", "ל", "ג", "", "ל", "ג", "ר", "ס"},
       "סרגל גלילה אופקי"},
      {"Arabic", {"ة", "ي", "ب", "ر", "ع", "ل", "ا", "", "ة", "غ", "ل", "ل", "ا"}, "اللغة العربية"},
      {"a Latin word and a number in a right-to-left line",
       {"2", "0", "2", "3", "", ")", "G", "T", "K", "(", "", "ל", "ג", "ר", "ס"},
       "סרגל (GTK) 2023"},
      {"numbers after a Latin word stay with it",
       {"G", "T", "K", "", "4", ".", "1", "", "ם", "ו", "ל", "ש"},
       "שלום GTK 4.1"},
      {"a Hebrew word in a Latin line",
       {"U", "s", "e", "", "ה", "ל", "י", "ל", "ג", "", "f", "o", "r", "", "i", "t"},
       "Use גלילה for it"},
      {"a glyph's own text is not split: a ligature, a letter and its mark",
       {"ة", "لا", "دّ"},
       "دّلاة"},
      // Read backwards, numbers as letters of a left-to-right word, the three would stay
      // together in the order they are shown; shown again, that reading would turn them round.
      {"numbers apart between right-to-left words", glyphs_of("והד 3 2 1 גבא"), "אבג 1 2 3 דהו"},
      // Its end letters are Latin; most of its letters are not.
      {"a Latin word at each end of a line of Hebrew",
       glyphs_of("Python ומכ רתויב ץופנה ילכה אוה Linux"), "Linux הוא הכלי הנפוץ ביותר כמו Python"},
      // As many letters each way: the line reads from its right end's side.
      {"a tie, Hebrew at the right", glyphs_of("abc גבא"), "אבג abc"},
      {"a tie, Latin at the right", glyphs_of("גבא abc"), "אבג abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(build_lines(side_by_side(c.shown))), Texts{c.read});
  }
}

TEST(MergeCollectors, EqualsOnePass) {
  GlyphCollector one, first, second;
  for (GlyphCollector* c : {&one, &first}) {
    c->start_page(1, 0, 0, 100, 100);
    c->record_glyph({1, 0, 0, 1, 1, 50}, 0.5, 10, "a");
  }
  for (GlyphCollector* c : {&one, &second}) {
    c->start_page(2, 0, 0, 200, 300);
    c->record_glyph({1, 0, 0, 1, 1, 50}, 0.5, 10, "b");
  }
  merge_collectors(first, std::move(second));
  EXPECT_EQ(first.page_sizes, one.page_sizes);
  EXPECT_EQ(first.page, one.page);
  EXPECT_EQ(first.page_height, one.page_height);
  ASSERT_EQ(first.glyphs.size(), 2u);
  EXPECT_EQ(first.glyphs[1].y, 250);
  EXPECT_EQ(first.glyphs[1].text, "b");
}

}  // namespace
}  // namespace zelt::pdf
