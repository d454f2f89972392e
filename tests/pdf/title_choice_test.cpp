#include "pdf/title_choice.hpp"

#include <gtest/gtest.h>

#include "support/pdf_lines.hpp"

namespace zelt::pdf {
namespace {

using test::pdf_line;

const std::map<std::uint32_t, std::pair<double, double>> kA4 = {{1, {595.0, 842.0}}};

TEST(TitlePageLine, RejectsBoilerplateAndOddLengths) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  A.B ", "A.B"},
      {"Отчёт   о  работе", "Отчёт о работе"},
      {"AB", std::nullopt},
      {"1 a", std::nullopt},  // one letter
      {"УДК 681.3", std::nullopt},
      {"doing well", std::nullopt},  // a plain prefix test: "doi"
      {"© 2020 Автор", std::nullopt},
      {"На правах рукописи", std::nullopt},
      {std::string(120, 'x'), std::string(120, 'x')},
      {std::string(121, 'x'), std::nullopt},
  };
  for (const auto& [text, cleaned] : cases) EXPECT_EQ(title_page_line(text), cleaned) << text;
}

TEST(TitleScore, AddsSizeCapitalsFirstPageAndCentring) {
  const TitleFrame framed{std::pair{72.0, 523.0}, 595.0, 10.0};
  TitleFrame unframed = framed;
  unframed.text_frame.reset();
  struct Case {
    const char* what;
    TitleCandidate c;
    const TitleFrame& frame;
    double score;
  };
  const std::vector<Case> cases = {
      {"1.5 times the body size on page 2", {"Обычный заголовок", 15, 72, 300, 2}, framed, 3.5},
      {"body size", {"Обычный заголовок", 10, 72, 300, 1}, framed, 1},
      {"capitals in body size on page 1", {"ОТЧЁТ О РАБОТЕ", 10, 72, 300, 1}, framed, 4},
      {"size ratio capped at 2.5", {"Заголовок", 40, 72, 300, 3}, framed, 4.5},
      {"1.19 times is no size", {"Заголовок", 11.9, 72, 300, 3}, framed, 0},
      {"centred", {"Заголовок", 15, 108, 505, 2}, framed, 4.5},
      {"centring needs 6% on the left", {"Заголовок", 15, 107, 400, 2}, framed, 3.5},
      {"and 3% on the right", {"Заголовок", 15, 200, 506, 2}, framed, 3.5},
      {"no frame, no centring", {"Заголовок", 15, 200, 300, 2}, unframed, 3.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(title_score(c.c, c.frame), c.score) << c.what;
}

// Body lines that give the document a frame from 72 to 72 + 0.5 * 11 * 44.
std::vector<PdfLine> with_body(std::vector<PdfLine> head, std::uint32_t page = 1) {
  for (int i = 0; i < 3; ++i) {
    head.push_back(
        pdf_line("Body text of the document, long enough here.", 400 + 14.0 * i, 72, 11, page));
  }
  return head;
}

TEST(ChooseTitle, InformationTitleComesFirst) {
  const auto lines = with_body({pdf_line("BIG TITLE ON THE PAGE", 100, 200, 30)});
  EXPECT_EQ(choose_title("Dictionary Title", lines, kA4, 11, 14, "file"), "Dictionary Title");
  // Too long: neither it nor the lines count.
  EXPECT_EQ(choose_title(std::string(250, 'x'), lines, kA4, 11, 14, "my_report-final"),
            "My report final");
  EXPECT_EQ(choose_title("", lines, kA4, 11, 14, "file"), "BIG TITLE ON THE PAGE");
}

TEST(ChooseTitle, MergesATitleSplitOverLines) {
  const auto lines = with_body({
      pdf_line("УДК 681.3", 60, 72, 20), pdf_line("Восстановление структуры", 100, 150, 20),
      pdf_line("документа по глифам:", 120, 160, 20),  // 20 below, pitch 14: 20 < 30.8
      pdf_line("удк повтор", 140, 160, 20),            // boilerplate ends the merge
  });
  EXPECT_EQ(choose_title("", lines, kA4, 11, 14, "file"),
            "Восстановление структуры документа по глифам");
  // Lines of a script written without spaces meet without one.
  const auto japanese = with_body({pdf_line("ダイアログエディターに配置した", 100, 150, 20),
                                   pdf_line("コントロールのプロパティ", 120, 160, 20)});
  EXPECT_EQ(choose_title("", japanese, kA4, 11, 14, "file"),
            "ダイアログエディターに配置したコントロールのプロパティ");
}

TEST(ChooseTitle, HighestScoreWinsAndTheEarlierOnATie) {
  const std::vector<std::pair<std::vector<PdfLine>, std::string>> cases = {
      {with_body({pdf_line("Первый заголовок", 100, 72, 16.5, 1),
                  pdf_line("Второй заголовок", 300, 72, 16.5, 1)}),
       "Первый заголовок"},
      {with_body({pdf_line("Скромный заголовок", 100, 72, 16.5, 1),
                  pdf_line("ГРОМКИЙ ЗАГОЛОВОК", 300, 72, 16.5, 1)}),
       "ГРОМКИЙ ЗАГОЛОВОК"},
      // Page 4 is never looked at, however large.
      {with_body({pdf_line("Small body line", 100, 72, 11, 1),
                  pdf_line("HUGE LATE TITLE", 100, 72, 40, 4)}),
       "My report final"},
      // Only short lines: no frame, so nothing is centred; a body-size line scores too little.
      {{pdf_line("Centred short", 100, 250, 11, 1)}, "My report final"},
  };
  for (const auto& [lines, title] : cases) {
    EXPECT_EQ(choose_title("", lines, kA4, 11, 14, "my_report-final"), title);
  }
}

TEST(TidyDefaultTitle, SeparatorsAndCapitals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"annual-report_2021", "Annual report 2021"},
      {"2021_annual.report", "2021 Annual report"},
      {"__notes", "Notes"},
      {"my_report-final", "My report final"},
      {"ёлка", "Ёлка"},
      {"ßig", "SSig"},  // full upper-casing
      {"", ""},
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(tidy_default_title(name), title) << name;
}

}  // namespace
}  // namespace zelt::pdf
