#include "pdf/layout_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "support/pdf_lines.hpp"
#include "support/shown_lines.hpp"

namespace zelt::pdf {
namespace {

using test::pdf_line;

// Three A4 pages (page 3 without a recorded size) of a small article: a running head, a
// printed page number one above the file's, a heading and body text; page 4 holds only its
// page number.
PdfLayoutInput article() {
  PdfLayoutInput input;
  input.page_sizes = {{1, {595.0, 842.0}}, {2, {595.0, 842.0}}, {4, {595.0, 842.0}}};
  auto& l = input.lines;
  for (std::uint32_t page = 1; page <= 3; ++page) {
    l.push_back(pdf_line("Вестник испытаний, том " + std::to_string(page), 40, 72, 9, page));
    if (page == 1) {
      l.push_back(pdf_line("ВВЕДЕНИЕ", 100, 72, 12, page));
      l.push_back(pdf_line("Первая строка первого абзаца", 128, 72, 12, page));
      l.push_back(pdf_line("и его продолжение на странице.", 142, 72, 12, page));
      l.push_back(pdf_line("Второй абзац начат с отступом", 156, 90, 12, page));
      l.push_back(pdf_line("и закончен обычной строкой.", 170, 72, 12, page));
    } else {
      l.push_back(pdf_line("Текст страницы, длинная строка", 100, 72, 12, page));
      l.push_back(pdf_line("и ещё одна длинная строка текста.", 114, 72, 12, page));
    }
    l.push_back(pdf_line("- " + std::to_string(page + 1) + " -", 800, 290, 10, page));
  }
  l.push_back(pdf_line("5", 800, 290, 10, 4));
  return input;
}

std::vector<std::string> texts(const PdfLayout& layout) {
  std::vector<std::string> out;
  for (const auto& p : layout.paragraphs) out.push_back(p.text);
  return out;
}

TEST(AnalyseLayout, ArticleWithPageFurniture) {
  const auto layout = analyse_layout(article(), true);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->last_page, 4u);  // counted before page 4's only line went
  EXPECT_EQ(layout->page_number_offset, 1);
  EXPECT_EQ(layout->lines.size(), 9u);
  EXPECT_DOUBLE_EQ(layout->measures.body_font_size, 12.0);
  EXPECT_DOUBLE_EQ(layout->measures.line_pitch, 14.0);
  EXPECT_EQ(layout->measures.left_margins.at(1), 72.0);
  // The text of pages 2 and 3 runs on from page 1: at a page turn a vertical gap alone does
  // not break a paragraph.
  EXPECT_EQ(texts(*layout),
            (std::vector<std::string>{
                "ВВЕДЕНИЕ",
                "Первая строка первого абзаца и его продолжение на странице.",
                "Второй абзац начат с отступом и закончен обычной строкой. Текст страницы, "
                "длинная строка и ещё одна длинная строка текста. Текст страницы, длинная "
                "строка и ещё одна длинная строка текста.",
            }));
  EXPECT_EQ(layout->heading_levels, (std::vector<std::uint8_t>{1, 0, 0}));
}

TEST(AnalyseLayout, WithoutSkippingEveryLineStays) {
  const auto layout = analyse_layout(article(), false);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->lines.size(), article().lines.size());
  EXPECT_EQ(layout->page_number_offset, 1);  // worked out all the same
  EXPECT_EQ(layout->paragraphs.front().text, "Вестник испытаний, том 1");
  EXPECT_EQ(layout->paragraphs.back().text, "5");
}

TEST(AnalyseLayout, NothingWithoutParagraphs) {
  EXPECT_FALSE(analyse_layout({}, true).has_value());
  PdfLayoutInput blank;
  blank.lines = {pdf_line("", 100), pdf_line("  ", 120, 72, 12, 2)};
  EXPECT_FALSE(analyse_layout(blank, true).has_value());
  PdfLayoutInput numbers_only;
  numbers_only.lines = {pdf_line("1", 800, 290, 10, 1), pdf_line("2", 800, 290, 10, 2)};
  EXPECT_FALSE(analyse_layout(numbers_only, true).has_value());
  EXPECT_TRUE(analyse_layout(numbers_only, false).has_value());
}

TEST(AnalyseLayout, PositionsThatAreNotNumbersDoNotDerailIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  PdfLayoutInput input;
  input.page_sizes = {{1, {595.0, nan}}};
  for (int i = 0; i < 40; ++i) {
    const double odd = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : 100.0 + i);
    input.lines.push_back(pdf_line("строка текста длиннее двадцати знаков", odd, odd, odd));
  }
  const auto layout = analyse_layout(input, true);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->heading_levels.size(), layout->paragraphs.size());
  EXPECT_GE(layout->measures.line_pitch, 1.0);
  EXPECT_DOUBLE_EQ(layout->measures.left_margins.at(1), 0.0);
}

// Prose between two centred displays stands apart as a heading line does; only a single line
// is taken for a heading on that alone.
// Prose between two displays stands apart as a heading does. A single line is a heading on
// that alone; a paragraph of several lines only when its look sets it apart as a title that
// wrapped (a face other than the body's, or a label line over it) and it reads as no sentence.
TEST(AnalyseLayout, OnlyASingleLineOrAWrappedTitleBetweenDisplaysIsAHeading) {
  constexpr std::uint32_t kBody = 1;
  constexpr std::uint32_t kBold = 2;
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::uint32_t face;
    std::string text;
    int level;
    double size = 12.0;
    double second_x = 72.0;  // where the second line starts
    bool spread = false;     // a gap wider than a word space in each line
    // The last line of the body above, which then ends the left column of page 2: the lines
    // open its right column.
    const char* before = nullptr;
    const char* after = nullptr;  // the line below the lines, in place of the display
    double x = 72.0;              // where the first line starts
    // Set smaller below `before`, at the foot of its column: a list of changes between the
    // sentence and the lines in reading order.
    const char* between = nullptr;
    // `between` stands at the head of the lines' column instead, two pitches above them: a
    // float set at the top of the column.
    bool between_at_head = false;
  };
  // Names on two lines in a face of their own opening the right column of page 2, `before`
  // ending the left one.
  const auto names = [](const char* name, const char* before, int level,
                        const char* between = nullptr, bool between_at_head = false) {
    return Case{name,           {"Анна Смотрителева, Борис Маяков и", "Клара Башнева"},
                kBold,          "Анна Смотрителева, Борис Маяков и Клара Башнева",
                level,          12.0,
                200.0,          false,
                before,         nullptr,
                200.0,          between,
                between_at_head};
  };
  const Case cases[] = {
      {"one line", {"Командите се изпълняват така:"}, kBody, "Командите се изпълняват така:", 1},
      {"one line ending in a word",
       {"Командите се изпълняват"},
       kBody,
       "Командите се изпълняват",
       1},
      {"two lines",
       {"Командите се изпълняват една", "след друга така:"},
       kBody,
       "Командите се изпълняват една след друга така:",
       0},
      {"two lines joined at a split word",
       {"Командите се изпълняват стъп-", "ково, една след друга:"},
       kBody,
       "Командите се изпълняват стъпково, една след друга:",
       0},
      {"two lines joined at a split word, ending in a word",
       {"Командите се изпълняват стъп-", "ково една след друга"},
       kBody,
       "Командите се изпълняват стъпково една след друга",
       0},
      {"two lines in a face of their own",
       {"Приложение А. Расположение полей", "на бланке"},
       kBold,
       "Приложение А. Расположение полей на бланке",
       1},
      {"two lines in a face of their own, set smaller (a margin note)",
       {"New feature", "in this release"},
       kBold,
       "New feature in this release",
       0,
       10.0},
      {"two lines in a face of their own, the second starting elsewhere (a figure's labels)",
       {"Margin", "Notes Body"},
       kBold,
       "Margin Notes Body",
       0,
       12.0,
       40.0},
      {"two lines in a face of their own, spread as the cells of a table",
       {"Parameter Value Alias", "TextRenderingMode Fill"},
       kBold,
       "Parameter Value Alias TextRenderingMode Fill",
       0,
       12.0,
       72.0,
       true},
      {"two lines in a face of their own, ending in a number (a contents line's page)",
       {"Приложение А. Расположение полей", "на бланке 32"},
       kBold,
       "Приложение А. Расположение полей на бланке 32",
       0},
      {"two lines in a face of their own, a sentence end inside",
       {"Сега управляваме хоризонталата. Следва", "вертикалата"},
       kBold,
       "Сега управляваме хоризонталата. Следва вертикалата",
       0},
      {"two lines in a face of their own, a lead-in's colon",
       {"Командите се изпълняват една", "след друга така:"},
       kBold,
       "Командите се изпълняват една след друга така:",
       0},
      {"a label line over a title",
       {"Example 3.1:", "Counting the Lamps"},
       kBody,
       "Example 3.1: Counting the Lamps",
       1},
      {"a label line over a lead-in",
       {"Example 3.1:", "the lamps are counted so:"},
       kBody,
       "Example 3.1: the lamps are counted so:",
       0},
      {"a line ending in a colon that is no label",
       {"The keeper counts the lamps:", "Counting the Lamps"},
       kBody,
       "The keeper counts the lamps: Counting the Lamps",
       0},
      {"two lines in a face of their own, a question (a FAQ's)",
       {"Приложение А. Как зажечь огонь", "маяка?"},
       kBold,
       "Приложение А. Как зажечь огонь маяка?",
       1},
      {"two lines in a face of their own, an exclamation",
       {"Приложение А. Никогда не гасите", "огонь маяка!"},
       kBold,
       "Приложение А. Никогда не гасите огонь маяка!",
       0},
      {"two lines in a face of their own holding an e-mail address (an affiliation)",
       {"Кафедра оптики, Морской институт,", "keeper@harbour.example"},
       kBold,
       "Кафедра оптики, Морской институт, keeper@harbour.example",
       0},
      {"three short lines in a face of their own (a margin note, a cast list)",
       {"Смотритель", "Его сын", "Капитан"},
       kBold,
       "Смотритель Его сын Капитан",
       0},
      {"two lines in a face of their own whose sentence runs on into a list",
       {"Следствие 2. Если маяк горит всю ночь", "до рассвета, то"},
       kBold,
       "Следствие 2. Если маяк горит всю ночь до рассвета, то",
       0,
       12.0,
       72.0,
       false,
       nullptr,
       "• корабли проходят мимо скал"},
      names("names ending a sentence begun in the column before",
            "строка обычного текста, и мы благодарим", 0),
      names("names below a finished sentence", "строка обычного текста, и всё.", 1),
      names("names ending a sentence begun in the column before, a list of changes between them",
            "строка обычного текста, и мы благодарим", 0, "• исправлен счёт ламп."),
      names("names below a finished sentence, a list of changes between them",
            "строка обычного текста, и всё.", 1, "• исправлен счёт ламп."),
      names("names opening their column's text below a list of changes at its head, ending a "
            "sentence begun in the column before",
            "строка обычного текста, и мы благодарим", 0, "• исправлен счёт ламп.", true),
      names("names opening their column's text below a list of changes at its head, below a "
            "finished sentence",
            "строка обычного текста, и всё.", 1, "• исправлен счёт ламп.", true),
      {"one full line whose sentence runs on below it (prose set with wide line spacing)",
       {"Впрочем, это не список всех книг, а самые важные из"},
       kBody,
       "Впрочем, это не список всех книг, а самые важные из",
       0,
       12.0,
       72.0,
       false,
       nullptr,
       "тех, что помогли построить маяк."},
      {"one full line cased as a title above a paragraph that opens with a command's name",
       {"Дружественные И Связанные Функции Смотрителя Маяка"},
       kBody,
       "Дружественные И Связанные Функции Смотрителя Маяка",
       1,
       12.0,
       72.0,
       false,
       nullptr,
       "strcmp сравнивает две строки."},
      {"one short line above a paragraph that opens with a command's name",
       {"Настройка огня маяка"},
       kBody,
       "Настройка огня маяка",
       1,
       12.0,
       72.0,
       false,
       nullptr,
       "lamprc читается при каждом запуске."},
      // The sentence marks of Chinese and Japanese count as the Latin ones, and a line of a
      // script written without spaces may have broken after its first character or word.
      {"one line ending in an ideographic full stop",
       {"Debian の灯台は夜通し燃えている。"},
       kBody,
       "Debian の灯台は夜通し燃えている。",
       0},
      {"two lines in a face of their own, an ideographic full stop inside",
       {"Debian の灯台は夜通し燃えている。次に港の船を見る", "のだ"},
       kBold,
       "Debian の灯台は夜通し燃えている。次に港の船を見るのだ",
       0},
      {"two lines in a face of their own, a fullwidth colon at the end",
       {"Debian の灯台守は毎晩次のことを確かめる", "ようにする："},
       kBold,
       "Debian の灯台守は毎晩次のことを確かめるようにする：",
       0},
      {"two lines in a face of their own, a fullwidth exclamation at the end",
       {"Debian の灯台の火を決して消してはならない", "のだ！"},
       kBold,
       "Debian の灯台の火を決して消してはならないのだ！",
       0},
      {"two lines in a face of their own, the first short, the second ideographs and kana",
       {"Debian の灯台", "夜通し燃える火を守る者たちの記録と港の古い規則の覚え書き"},
       kBold,
       "Debian の灯台 夜通し燃える火を守る者たちの記録と港の古い規則の覚え書き",
       0},
      {"two lines in a face of their own, the first short, the second Thai without spaces",
       {"Debian ภาษาไทย", "ผู้ดูแลประภาคารจุดไฟทุกคืนก่อนพระอาทิตย์ตก"},
       kBold,
       "Debian ภาษาไทย ผู้ดูแลประภาคารจุดไฟทุกคืนก่อนพระอาทิตย์ตก",
       0},
      names("names ending a sentence begun in the column before with an ideographic comma",
            "我们感谢港口的每一位守护者，", 0),
      names("names ending a sentence begun in the column before in Hebrew, without a stop",
            "ועל עבודתם במגדלור אנו מודים", 0),
      names("names ending a sentence begun in the column before in Arabic, without a stop",
            "ونشكر على عملهم في المنارة كلا من", 0),
      names("names ending a sentence begun in the column before in Japanese, without a comma",
            "灯台の修理を手伝ってくれた", 0),
      names("names below a finished sentence in Hebrew", "ועל עבודתם במגדלור אנו מודים להם.", 1),
  };
  for (const auto& c : cases) {
    PdfLayoutInput input;
    input.page_sizes = {{1, {595.0, 842.0}}, {2, {595.0, 842.0}}};
    auto& l = input.lines;
    double y = 100;
    const std::uint32_t page = c.before != nullptr ? 2 : 1;
    std::uint8_t column = c.before != nullptr ? 1 : 0;
    const auto add = [&](PdfLine line, std::uint32_t face) {
      line.face = face;
      line.column = column;
      l.push_back(std::move(line));
    };
    // Lines of body text end where a title that wraps runs full.
    const auto body = [&](int n) {
      for (int i = 0; i < n; ++i, y += 14.4) {
        add(pdf_line("строка обычного текста, длиннее", y, 72.0, 12.0, page), kBody);
      }
    };
    // Two pitches below the line above and above the line below.
    const auto display = [&](const char* formula) {
      y += 14.4;
      add(pdf_line(formula, y, 250, 12.0, page), kBody);
      y += 28.8;
    };
    body(3);
    if (c.before != nullptr) {
      add(pdf_line(c.before, y, 72.0, 12.0, page), kBody);
      if (c.between != nullptr && !c.between_at_head) {
        y += 14.4;
        add(pdf_line(c.between, y, 72.0, 10.0, page), kBody);
      }
      column = 2;
      y = 100;
      if (c.between != nullptr && c.between_at_head) {
        add(pdf_line(c.between, y, c.x, 10.0, page), kBody);
        y += 28.8;
      }
    } else {
      display("x = a + b");
    }
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      PdfLine line = pdf_line(c.lines[i], y, i == 0 ? c.x : c.second_x, c.size, page);
      line.spread = c.spread;
      add(std::move(line), c.face);
      y += 14.4;
    }
    if (c.after != nullptr) {
      y += 14.4;
      add(pdf_line(c.after, y, 72.0, 12.0, page), kBody);
      y += 28.8;
    } else {
      display("y = c + d");
    }
    body(3);

    const auto layout = analyse_layout(input, true);
    ASSERT_TRUE(layout.has_value()) << c.name;
    const auto found = std::ranges::find(layout->paragraphs, c.text, &PdfParagraph::text);
    ASSERT_NE(found, layout->paragraphs.end()) << c.name;
    EXPECT_EQ(layout->heading_levels[found - layout->paragraphs.begin()], c.level) << c.name;
  }
}

// A centred line whose letters go both ways as much, and which shows no closing mark, takes the
// direction of its page: the same glyphs read from the right on a page of Hebrew and from the left
// on a page of English. The pages' lines, as written, are read as their paragraphs are.
TEST(AnalyseLayout, ALineThatShowsNoDirectionTakesItsPages) {
  PdfLayoutInput input;
  input.page_sizes = {{1, {595.0, 842.0}}, {2, {595.0, 842.0}}};
  const auto centred = [](std::uint32_t page) {
    PdfLine line = test::shown_line("abc אבג", false);  // shown as "abc גבא"
    line.y = 100;
    line.x_left = 260;
    line.x_right = 335;
    line.page = page;
    return line;
  };
  input.lines.push_back(centred(1));
  const std::vector<std::string> hebrew = {
      "הסרגל מופיע בתחתית החלון מאז שנת 2023, והוא מאפשר לגלול את התוכן",
      "משמאל לימין ומימין לשמאל, כמו בכל תוכנה אחרת שאנחנו מכירים היטב"};
  std::vector<PdfLine> body = test::shown_paragraph(hebrew, true);
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i].y = 130 + 14.0 * static_cast<double>(i);
    body[i].x_left = 72;
    body[i].x_right = 520;
    body[i].page = 1;
    input.lines.push_back(body[i]);
  }
  input.lines.push_back(centred(2));
  const std::vector<std::string> english = {
      "The scroll bar stands at the foot of the window since the year 2023,",
      "and it moves the text from the left to the right and back again."};
  for (std::size_t i = 0; i < english.size(); ++i) {
    PdfLine line = pdf_line(english[i], 130 + 14.0 * static_cast<double>(i), 72, 12, 2);
    line.x_right = 520;
    input.lines.push_back(line);
  }
  const auto layout = analyse_layout(input, true);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(texts(*layout), (std::vector<std::string>{"אבג abc", hebrew[0] + " " + hebrew[1],
                                                      "abc אבג", english[0] + " " + english[1]}));
  EXPECT_EQ(layout->lines[0].text, "אבג abc");
  EXPECT_EQ(layout->lines[3].text, "abc אבג");
}

}  // namespace
}  // namespace zelt::pdf
