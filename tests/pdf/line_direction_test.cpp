#include "pdf/line_direction.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pdf/line_traits.hpp"
#include "support/shown_lines.hpp"

namespace zelt::pdf {
namespace {

// A line of a paragraph as written, and where it stands between the text's edges (72 and 520).
struct Set {
  const char* text;
  double x_left = 72;
  double x_right = 520;
};

// A paragraph's direction comes from its own evidence, each piece in turn: the closing marks, list
// labels, bullets and contents leaders at its lines' ends, its letters where all go one way, the
// edge its lines share, the side its last line stops short of (or the last line that does, above a
// centred formula), its lines whose letters all go one way, two thirds of the letters of its words
// (of all where more stand alone than in words); only where they are nearer even, its page (a row
// of a table of letters and their codes). In each row one piece decides against every piece after
// it, so that without it the paragraph would be read the other way. Its lines then read as written.
TEST(ParagraphDirection, EachPieceOfItsOwnEvidenceDecides) {
  const struct {
    const char* name;
    std::vector<Set> lines;
    bool right_to_left;          // as written and as read
    std::optional<bool> page;    // the direction of most of the page's letters
    bool set_from_right = true;  // its right-to-left lines stand at the right edge
    bool entries = false;        // each line laid out on its own, as a contents list's entries
  } cases[] = {
      {"a full stop at the left of a Hebrew line of more Latin letters, on an English page",
       {{"על Windows ועל macOS ועל Linux ועל FreeBSD."}},
       true,
       false},
      {"a full stop at the right of an English line quoting more Hebrew, on a Hebrew page",
       {{"The word is שלום עולם ברוכים הבאים."}},
       false,
       true},
      {"a list's label at the left of an Arabic example, on an English page",
       {{"i. voc ومات استسقاء قبل أن يتم كتابه"}},
       false,
       false,
       false},
      {"a list's label at the right of a Hebrew item of more Latin letters, on an English page",
       {{"א. WebKit ו-FreeBSD ו-Android"}},
       true,
       false,
       false},
      {"a bullet at the right of a full Persian item of more Latin letters, on an English page",
       {{"• در طبقه نوشتاری biditufte-book از سبک plainnat-fa و chicago-fa و asa-fa و"}},
       true,
       false},
      {"a bullet at the left of a full English item quoting more Hebrew, on a Hebrew page",
       {{"• The words שלום עולם ברוכים הבאים and"}},
       false,
       true},
      {"a Hebrew running head set at the left, on a page set from the right",
       {{"דוח פעילות לשנת 2023", 72, 250}},
       true,
       std::nullopt},
      {"Persian contents entries sharing the left edge, where their page numbers stand",
       {{"۱ مقدمه ........................ ۱"},
        {"۱.۱ لاتک چیست .................. ۲", 72, 500},
        {"۱.۱.۱ تاریخچه .................. ۳", 72, 480},
        {"۲ نصب .......................... ۵"}},
       true,
       true},
      {"Persian contents entries indented by level from the right, sharing the left edge where "
       "their page numbers stand, one holding a Latin name (set apart, as TeX sets it: the leaders "
       "after it stand as after Persian letters)",
       {{"۴ . ۴ سربرگ های تجملی ........................ ۶۷", 72, 500},
        {"۴ . ۵ بستهٔ \u2066Verbatim\u2069 ........................ ۶۹", 72, 500},
        {"۴ . ۶ نصب بسته های اضافی .................... ۶۹", 72, 500},
        {"۴ . ۷ . ۱ نوشتارهای پی.دی.اف برای وب ........... ۷۱", 72, 470},
        {"۴ . ۷ . ۲ قلم ها ............................. ۷۱", 72, 470}},
       true,
       true,
       true,
       true},
      {"lines of more Latin letters sharing the right edge, the last full",
       {{"WebKit ועל FreeBSD ועל Android", 200},
        {"Linux ועל ChromeOS ועל NetBSD", 230},
        {"Haiku ועל Solaris ועל OpenBSD ועל", 150},
        {"Minix ועל Plan9 ועל Hurd ועל Darwin ועל Redox ועל Fuchsia ועל", 80}},
       true,
       false},
      {"lines of more Hebrew letters sharing the left edge, the last full",
       {{"WebKit על שולחן העבודה בבית", 72, 380},
        {"Linux על המחשב הנייד בעבודה", 72, 350},
        {"Haiku על המחשב הישן של סבתא", 72, 420},
        {"Minix על השרת בחדר המחשבים של בית הספר הגדול בעיר", 72, 512}},
       false,
       true},
      {"two Persian lines holding Latin words, the first indented from the right, on an English "
       "page",
       {{"اگر نمی خواهید از گزینهٔ label استفاده کنید، هر فقره به طور خودکار شماره", 72, 500},
        {"thebibliography مشخص می کند که چه مقدار فضا باید برای برچسب ها درنظر گرفته شود"}},
       true,
       false},
      {"Arabic lines holding Latin letters stopping short at the left above a formula centred "
       "below them",
       {{"و بالتالي الدالة f معرفة و قابلة للإشتقاق على R", 242},
        {"و لكل x من R لدينا f(x) = 1", 191},
        {"sin x + cos x + tan x + log x + exp x + sinh x", 250, 390}},
       true,
       false},
      {"one line of more Latin letters stopping short at the left",
       {{"Version 2 של WebKit ועל FreeBSD", 300}},
       true,
       false},
      {"one line of more Hebrew letters stopping short at the right",
       {{"WebKit כולל את הסרגל החדש", 72, 300}},
       false,
       true},
      {"Hebrew lines among a line of more Latin letters",
       {{"שלום לכולם", 72, 200},
        {"תודה רבה", 72, 200},
        {"WebKit and FreeBSD and Android and ChromeOS and NetBSD ועל", 72, 520}},
       true,
       false,
       false},
      {"English lines among a line of more Hebrew letters",
       {{"Hello all", 72, 200},
        {"Thank you", 72, 200},
        {"on WebKit שלום עולם ברוכים הבאים לכולם וגם לכם", 72, 520}},
       false,
       true,
       false},
      {"English quoting Arabic, on an Arabic page",
       {{"English text جملة عربية with Arabic in between to protect the people"}},
       false,
       true},
      {"Hebrew holding one Latin word, on an English page",
       {{"הסרגל מופיע בתחתית החלון של Windows מאז שנת"}},
       true,
       false},
      {"as many letters each way, on a Hebrew page", {{"Linux שלומי"}}, true, true},
      {"an English line showing Arabic glyphs as samples, mostly one by one, on an English page",
       {{"With KashidaOn: ﷲ، ﷻ و ﷳ ﺑ ﻪ ﺗ ﺮﺗ ﯿ ﺐ ﺧ ﺮوﺟ ﯽ ﺟ ﻠ ﺠ ﻼﻟ ﻪ، اﻟ ﻠ ﻪ و اﮐ ﺒ ﺮ"}},
       false,
       false,
       false},
      {"an Arabic line beside a formula of more Latin letters, on an Arabic page",
       {{"ليكن a من R حيث lim sup f(x) = lim inf g(x) = x + a"}},
       true,
       true},
      {"an Arabic word stretched by tatweels beside a formula, on an English page",
       {{"حــــد sin x = 1"}},
       false,
       false,
       false},
      {"Arabic letters standing alone where a face lost the rest, beside a Latin name, on an "
       "Arabic page",
       {{"ا ا (Un)"}},
       true,
       true,
       false},
      {"a table row of Arabic letters and their Latin codes, on an English page",
       {{"ء | آ 'A أ 'a ؤ 'u إ 'i ئ 'I"}},
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> written;
    for (const Set& s : c.lines) written.emplace_back(s.text);
    std::vector<PdfLine> lines;
    if (c.entries) {
      for (const std::string& w : written) lines.push_back(test::shown_line(w, c.right_to_left));
    } else {
      lines = test::shown_paragraph(written, c.right_to_left);
    }
    PageMeasures m;
    m.body_font_size = 12;
    m.left_margins = {{1, 72.0}};
    m.right_edges[{1, 0}] = 520.0;
    if (c.set_from_right) m.pages_set_from_right = {1};
    if (c.page) m.page_directions[1] = *c.page;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      lines[i].page = 1;
      lines[i].y = 100 + 14.4 * static_cast<double>(i);
      lines[i].x_left = c.lines[i].x_left;
      lines[i].x_right = c.lines[i].x_right;
    }
    const bool rtl = paragraph_reads_right_to_left(lines, m);
    EXPECT_EQ(rtl, c.right_to_left);
    read_in_direction(lines, rtl, m.body_font_size);
    std::vector<std::string> read;
    for (const PdfLine& l : lines) read.push_back(l.text);
    EXPECT_EQ(read, written);
  }
}

// A display formula's line of Latin letters, drawn from the left with the middle piece of a tall
// brace that its font maps to a bullet at its left end, joined to the Persian paragraph below it
// whose comma stands at the left: the bullet is no list's, and the comma decides.
TEST(ParagraphDirection, ABulletOnALineOfOneDirectionTellsNothing) {
  std::vector<PdfLine> lines = test::shown_paragraph(
      {"x if x > 0", "matrix پیشنهاد می کند و نسخه های آن وجود دارد: pmatrix، vmatrix،"}, true);
  lines[0].text = "• x if x > 0";
  lines[0].traits = line_traits(lines[0].text);
  lines[0].shown = nullptr;
  lines[0].right_to_left = false;
  PageMeasures m;
  m.body_font_size = 12;
  m.left_margins = {{1, 72.0}};
  m.right_edges[{1, 0}] = 520.0;
  m.pages_set_from_right = {1};
  const double lefts[] = {300, 72};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].page = 1;
    lines[i].y = 100 + 14.4 * static_cast<double>(i);
    lines[i].x_left = lefts[i];
    lines[i].x_right = 520;
  }
  EXPECT_TRUE(paragraph_reads_right_to_left(lines, m));
}

// A Latin word and a number side by side in a right-to-left line are shown the same whichever
// comes first ("Ubuntu 22.04", "4 GB"): a unit of measure is read after its number, any other
// word before it.
TEST(ReadShownLine, ANumberAndALatinWordInARightToLeftLine) {
  for (const char* written : {
           "רצה היטב במחשבים ישנים עם 4 GB זיכרון.",
           "أجهزة Android القديمة التي تملك 2 GB من الذاكرة فقط.",
           "קובץ של 512 MB בלבד",
           "התוכנה נבדקה על Red Hat וגם ב-Debian 12 ועל Ubuntu 22.04 בהצלחה רבה.",
           "Version 2 של התוכנה 3",
           "به سیستم عامل Debian 12 یا Ubuntu 22.04 نیاز دارید.",
       }) {
    EXPECT_EQ(test::shown_line(written, true).text, written);
  }
}

}  // namespace
}  // namespace zelt::pdf
