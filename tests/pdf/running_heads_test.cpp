// Running heads of real makers' files, end to end: gone from the text, and nothing else with them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ranges>
#include <string>
#include <vector>

#include "pdf/pdf_reader.hpp"
#include "pdf/poppler_adapter.hpp"
#include "pdf/text_chars.hpp"
#include "support/cairo_pdf.hpp"
#include "support/groff_pdf.hpp"
#include "support/temp_dir.hpp"

namespace zelt {
namespace {

using test::TempDir;

bool any_block_contains(const DocBlocks& doc, std::string_view text) {
  return std::ranges::any_of(
      doc.blocks, [&](const Block& b) { return b.text.find(text) != std::string::npos; });
}

// Lower-cased words of letters, counted.
std::map<std::u32string, int> word_counts(std::string_view text) {
  std::map<std::u32string, int> counts;
  std::u32string word;
  for (char32_t c : pdf::lower(pdf::to_chars(text))) {
    if (pdf::is_letter(c)) {
      word += c;
    } else if (!word.empty()) {
      ++counts[word];
      word.clear();
    }
  }
  if (!word.empty()) ++counts[word];
  return counts;
}

// The words of the library's own plain text that the blocks lack.
std::vector<std::string> missing_words(const std::filesystem::path& pdf, const DocBlocks& doc) {
  auto plain = pdf::pdf_plain_text_file(pdf);
  EXPECT_TRUE(plain) << plain.error();
  // Words broken at a line end are whole in ours.
  std::string text = plain ? *plain : "";
  for (std::size_t at; (at = text.find("-\n")) != std::string::npos;) text.erase(at, 2);
  std::string ours;
  for (const Block& b : doc.blocks) ours += b.text + "\n";
  const auto have = word_counts(ours);
  std::vector<std::string> missing;
  for (const auto& [word, n] : word_counts(text)) {
    const auto found = have.find(word);
    if (found == have.end() || found->second < n) missing.push_back(pdf::to_utf8(word));
  }
  return missing;
}

// Pages 4 to 17 of a LaTeX book (book class, \pagestyle{headings}): its heads ("6 CHAPTER 1.
// HARBOUR LIGHTS", "1.2. LIGHTS PART 2 7") stand below the fixed top zone, and each chapter's
// head is on fewer than a quarter of the pages; the chapters' first pages have their number at
// the foot instead, also above the fixed bottom zone.
TEST(RunningHeads, LatexBookHeadsAndFeetGo) {
  const auto pdf = test::test_data("pdf/latex-book-headings.cut.pdf");
  auto doc = parse_pdf(pdf, "book", true);
  ASSERT_TRUE(doc) << doc.error();
  for (const char* head : {"CHAPTER 1. HARBOUR LIGHTS", "CHAPTER 2. THE NORTHERN WIND",
                           "LIGHTS PART", "WIND PART", "CONTENTS"}) {
    EXPECT_FALSE(any_block_contains(*doc, head)) << head;
  }
  for (const Block& b : doc->blocks) {
    EXPECT_NE(b.text.find_first_not_of("0123456789"), std::string::npos) << "page number";
  }
  // The chapters' own headings stay, and so does every word of the body.
  for (const char* heading : {"Chapter 1", "Harbour Lights", "Chapter 2", "The Northern Wind"}) {
    EXPECT_TRUE(std::ranges::any_of(doc->blocks, [&](const Block& b) {
      return b.kind == BlockKind::Heading && b.text == heading;
    })) << heading;
  }
  const std::vector<std::string> head_words = {"chapter",  "harbour", "lights", "the",
                                               "northern", "wind",    "part",   "contents"};
  for (const std::string& word : missing_words(pdf, *doc)) {
    EXPECT_NE(std::ranges::find(head_words, word), head_words.end()) << word;
  }

  auto kept = parse_pdf(pdf, "book", false);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(any_block_contains(*kept, "CHAPTER 1. HARBOUR LIGHTS"));
}

// A groff book whose head names the chapter, set lower than the fixed top zone; chapters of
// two to four pages, so no head is on a quarter of the pages.
TEST(RunningHeads, ChapterHeadsOfAGroffBookGo) {
  const std::vector<std::pair<std::string, int>> chapters = {
      {"Harbour Lights", 24}, {"The Northern Wind", 40}, {"Nets and Ropes", 30},
      {"Evening Bread", 56},  {"Grey Water", 60},
  };
  const auto sentence = [](int n, const std::string& chapter) {
    std::string lower = chapter;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return "Paragraph " + std::to_string(n) + " of " + lower +
           " tells how the keeper lit the lamp at dusk and waited for the boat that never came "
           "across the grey water, while gulls circled the wall.";
  };
  std::string source = ".nr HM 1.5i\n.ds CH\n.ds RH\n.ds CF - \\\\n(PN -\n";
  std::vector<std::string> expected;
  for (const auto& [chapter, paragraphs] : chapters) {
    if (!expected.empty()) source += ".bp\n";
    source +=
        ".ds LH " + chapter + "\n.LP\n.ps 14\n.vs 18\n\\fB" + chapter + "\\fP\n.ps 10\n.vs 12\n";
    expected.push_back(chapter);
    for (int n = 1; n <= paragraphs; ++n) {
      source += ".PP\n" + sentence(n, chapter) + "\n";
      expected.push_back(sentence(n, chapter));
    }
  }
  TempDir dir;
  auto pdf = test::groff_pdf(dir.path(), "heads", source);
  if (!pdf) GTEST_SKIP() << "groff not available";
  auto doc = parse_pdf(*pdf, "heads", true);
  ASSERT_TRUE(doc) << doc.error();
  // Every heading and paragraph whole and in order, and nothing else.
  const std::size_t n = std::min(doc->blocks.size(), expected.size());
  const auto differ =
      std::ranges::mismatch(doc->blocks | std::views::take(n), expected | std::views::take(n),
                            [](const Block& b, const std::string& e) { return b.text == e; });
  if (differ.in2 != expected.begin() + n) {
    ADD_FAILURE() << "got: " << differ.in1->text << "\nwanted: " << *differ.in2;
  }
  EXPECT_EQ(doc->blocks.size(), expected.size());
}

// A manual's chapters as DocBook through dblatex sets them: a chapter opens on a page of its own
// under a large "Глава 1" and its title; each later page has one head line, the chapter's label
// and title at the left and the section's at the right, which changes every page or two.
struct HeadChapter {
  std::string title;
  std::string head;  // the head's chapter part: "ГЛАВА 1. ОПРЕДЕЛЕНИЯ И ОБЗОР"
  std::vector<std::string> sections;
};

struct TwoPartHeads {
  const char* name;
  const char* font;  // CairoText::font: empty for cairo's own DejaVu Sans
  const char* label;  // "Глава %": the title of a chapter's first page
  std::vector<HeadChapter> chapters;
  std::vector<std::string> body;  // the lines of each paragraph
  bool apart = false;             // the section part at the right margin, not after a few spaces
  bool section_numbers = true;    // the head's section part opens with "1.3."
};

std::string with_number(const char* pattern, std::size_t n) {
  std::string s = pattern;
  s.replace(s.find('%'), 1, std::to_string(n));
  return s;
}

// A chapter of a page more than it has sections: the first under the chapter's title, each later
// one under its head and with the section's heading further down.
std::vector<std::vector<test::CairoText>> two_part_pages(const TwoPartHeads& layout) {
  std::vector<std::vector<test::CairoText>> pages;
  const auto text = [&](std::string t, double y, double size, double x = 57, bool bold = false) {
    return test::CairoText{std::move(t), x, y, size, bold, layout.font};
  };
  const auto paragraphs = [&](std::vector<test::CairoText>& page, double y, int count) {
    for (int p = 0; p < count; ++p, y += 8) {
      for (const std::string& line : layout.body) {
        page.push_back(text(line, y, 10));
        y += 12;
      }
    }
    return y;
  };
  for (std::size_t c = 0; c < layout.chapters.size(); ++c) {
    const HeadChapter& chapter = layout.chapters[c];
    std::vector<test::CairoText> first = {text(with_number(layout.label, c + 1), 140, 20, 57, true),
                                          text(chapter.title, 175, 20, 57, true)};
    paragraphs(first, 230, 3);
    pages.push_back(std::move(first));
    for (std::size_t s = 0; s < chapter.sections.size(); ++s) {
      const std::string number = std::to_string(c + 1) + "." + std::to_string(s + 1);
      const std::string section =
          (layout.section_numbers ? number + ". " : "") + chapter.sections[s];
      std::vector<test::CairoText> page;
      if (layout.apart) {
        page.push_back(text(chapter.head, 44, 9));
        page.push_back(text(section, 44, 9, 330));
      } else {
        page.push_back(text(chapter.head + "   " + section, 44, 9));
      }
      const double y = paragraphs(page, 82, 2);
      page.push_back(text(number + " " + chapter.sections[s], y + 20, 14, 57, true));
      paragraphs(page, y + 46, 2);
      pages.push_back(std::move(page));
    }
  }
  for (std::size_t n = 0; n < pages.size(); ++n) {
    pages[n].push_back(text(std::to_string(n + 1), 806, 10, 290));
  }
  return pages;
}

// The heads stand on more than a quarter of the pages, but a chapter's part of them on one to
// three pages, and the section's part on one.
TEST(RunningHeads, HeadsThatNameTheChapterAndTheSectionGo) {
  if (!test::cairo_available()) GTEST_SKIP() << "tests built without cairo";
  const TwoPartHeads layouts[] = {
      {"a Russian manual, the parts a few spaces apart",
       "",
       "Глава %",
       {{"Определения и обзор",
         "ГЛАВА 1. ОПРЕДЕЛЕНИЯ И ОБЗОР",
         {"О чём эти вопросы?", "Что такое Debian?", "Почему Debian?"}},
        {"Получение и установка", "ГЛАВА 2. ПОЛУЧЕНИЕ И УСТАНОВКА", {"Где взять образы?"}},
        {"Выбор выпуска", "ГЛАВА 3. ВЫБОР ВЫПУСКА", {"Какой выпуск лучше?", "А как же другие?"}},
        {"Помощь проекту", "ГЛАВА 4. ПОМОЩЬ ПРОЕКТУ", {"Как помочь деньгами?"}}},
       {"Смотритель маяка зажигал лампу в сумерках и ждал лодку, которая",
        "так и не пришла через серую воду, пока чайки кружили над стеной."}},
      {"an English manual, the parts at either margin, sections without numbers",
       "",
       "Chapter %",
       {{"Definitions and overview",
         "CHAPTER 1. DEFINITIONS AND OVERVIEW",
         {"What is this about?", "What is Debian?", "Why Debian?"}},
        {"Getting and installing", "CHAPTER 2. GETTING AND INSTALLING", {"Where to get it?"}},
        {"Choosing a release",
         "CHAPTER 3. CHOOSING A RELEASE",
         {"Which release is best?", "What about the others?"}},
        {"Contributing", "CHAPTER 4. CONTRIBUTING", {"How can I give money?"}}},
       {"The keeper of the light lit the lamp at dusk and waited for the boat",
        "that never came across the grey water, while gulls circled the wall."},
       true,
       false},
      {"a Japanese manual",
       "Noto Sans CJK JP",
       "第%章",
       {{"定義と概要", "第1章 定義と概要", {"この文書について", "Debian とは", "なぜ Debian か"}},
        {"入手とインストール", "第2章 入手とインストール", {"イメージの入手"}},
        {"リリースの選択", "第3章 リリースの選択", {"どのリリースがよいか", "ほかの配布版"}},
        {"プロジェクトへの貢献", "第4章 プロジェクトへの貢献", {"寄付の方法"}}},
       {"灯台守は夕暮れにランプをともし、来なかった舟を待っていました。",
        "かもめは古い港の壁の上をまわり、北の風が波を岸に寄せていました。"}},
  };
  for (const TwoPartHeads& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir dir;
    const auto pdf = dir.path() / "manual.pdf";
    ASSERT_TRUE(test::write_cairo_pdf(pdf, two_part_pages(layout)));
    auto doc = parse_pdf(pdf, "manual", true);
    ASSERT_TRUE(doc) << doc.error();
    std::vector<std::string> head_words;
    for (std::size_t c = 0; c < layout.chapters.size(); ++c) {
      const HeadChapter& chapter = layout.chapters[c];
      EXPECT_FALSE(any_block_contains(*doc, chapter.head)) << chapter.head;
      for (const std::string& part : chapter.sections) {
        for (const auto& [word, n] : word_counts(chapter.head + " " + part)) {
          head_words.push_back(pdf::to_utf8(word));
        }
      }
      // The chapter's own title stays a heading.
      const std::string label = with_number(layout.label, c + 1);
      EXPECT_TRUE(std::ranges::any_of(doc->blocks, [&](const Block& b) {
        return b.kind == BlockKind::Heading && b.text.starts_with(label);
      })) << label;
    }
    // Every word of the body stays; of the heads' words, as many as the rest of the text holds.
    for (const std::string& word : missing_words(pdf, *doc)) {
      EXPECT_NE(std::ranges::find(head_words, word), head_words.end()) << word;
    }
  }
}

}  // namespace
}  // namespace zelt
