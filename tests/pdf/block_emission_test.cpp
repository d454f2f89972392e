#include "pdf/block_emission.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

#include "pdf/headings.hpp"

namespace zelt::pdf {
namespace {

struct Emitted {
  Block block;
  std::optional<BlockTocEntry> entry;
};

// One paragraph through emit_blocks: its block and its entry, if any.
Emitted emit_one(const std::string& text, std::uint8_t level = 0) {
  PdfParagraph p;
  p.text = text;
  const auto out = emit_blocks({p}, {level});
  EXPECT_EQ(out.blocks.size(), 1u) << text;
  Emitted e{out.blocks.empty() ? Block{} : out.blocks[0], std::nullopt};
  if (!out.toc.empty()) {
    EXPECT_EQ(out.toc[0].block, 0u);
    e.entry = out.toc[0];
  }
  return e;
}

TEST(EmitBlocks, FigureCaptionsCarryTheImageMark) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Рис. 3. Схема установки", true},
      {"рисунок 2 — общий вид", true},
      {"РИС 4 Разрез", true},
      {"Fig. 1. Setup", true},
      {"fig 2 Results", true},
      {"Figure 3. Setup", false},  // "figure" is neither "fig." nor "fig "
      {"Рисование по клеткам", false},
  };
  for (const auto& [text, caption] : cases) {
    // A caption wins over a heading level.
    const Emitted e = emit_one(text, 1);
    if (caption) {
      EXPECT_EQ(e.block.text, "\uFFFC " + text);
      EXPECT_EQ(e.block.kind, BlockKind::Paragraph);
      EXPECT_FALSE(e.entry) << text;
    } else {
      EXPECT_EQ(e.block.text, text);
      EXPECT_EQ(e.block.kind, BlockKind::Heading) << text;
    }
  }
}

TEST(EmitBlocks, HeadingsKeepTheirTextAndLoseTrailingMarksInTheEntry) {
  const std::vector<std::tuple<std::string, std::uint8_t, std::string>> cases = {
      {"1.2. Методы:", 2, "1.2. Методы"},
      {"  ВВЕДЕНИЕ  \n ЧАСТЬ ..:. ", 1, "ВВЕДЕНИЕ ЧАСТЬ"},
      {"...", 1, ""},  // an entry with an empty title stays
  };
  for (const auto& [text, level, title] : cases) {
    const Emitted e = emit_one(text, level);
    EXPECT_EQ(e.block.kind, BlockKind::Heading);
    EXPECT_EQ(e.block.level, level);
    ASSERT_TRUE(e.entry) << text;
    EXPECT_EQ(e.entry->title, title);
    EXPECT_EQ(e.entry->level, level);
  }
  EXPECT_EQ(emit_one("1.2. Методы:", 2).block.text, "1.2. Методы:");
}

TEST(EmitBlocks, SectionLabelsOpenAnEntry) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Введение. В работе рассмотрено", "Введение"},
      {"Ключевые слова: a, b, c", "Ключевые слова"},
      {"Keywords reading, speech;. More", "Keywords reading, speech"},
      {"Keywords; reading, speech", std::nullopt},  // a semicolon right after the label
      {"CONCLUSIONS: it works", "CONCLUSIONS"},     // label 8, not label 10
      {"Abstract of the talk! More", "Abstract of the talk"},
      {"Аннотация в статье рассматривается очень длинная тема без точки до конца",
       "аннотация"},               // 46 characters or more before a sentence mark: the label itself
      {"Введение", std::nullopt},  // only the label
      {"Введение—начало", std::nullopt},     // a dash after it
      {"Введениеначало", std::nullopt},      // a letter after it
      {"Summarys are short", std::nullopt},  // "summary" then a letter
      {"Глава 1. Введение", std::nullopt},   // not at the start
  };
  for (const auto& [text, title] : cases) {
    const Emitted e = emit_one(text);
    EXPECT_EQ(e.block.kind, BlockKind::Paragraph);
    EXPECT_EQ(e.block.text, text);
    ASSERT_EQ(e.entry.has_value(), title.has_value()) << text;
    if (title) {
      EXPECT_EQ(e.entry->title, *title);
      EXPECT_EQ(e.entry->level, 1);
    }
  }
}

TEST(EmitBlocks, BlockIndicesFollowTheParagraphs) {
  std::vector<PdfParagraph> paragraphs(4);
  paragraphs[0].text = "ВВЕДЕНИЕ";
  paragraphs[1].text = "Текст  введения";
  paragraphs[2].text = "Рис. 1. Схема";
  paragraphs[3].text = "Заключение: всё";
  const auto out = emit_blocks(paragraphs, {1, 0, 0, 0});
  ASSERT_EQ(out.blocks.size(), 4u);
  EXPECT_EQ(out.blocks[1].text, "Текст введения");
  ASSERT_EQ(out.toc.size(), 2u);
  EXPECT_EQ(out.toc[0].block, 0u);
  EXPECT_EQ(out.toc[1].title, "Заключение");
  EXPECT_EQ(out.toc[1].block, 3u);
}

// A long document is judged and emitted in parts side by side; the parts must join into what one
// thread makes, with the entries' block numbers counted over the whole document. Empty
// paragraphs (no block) and pages that begin inside a part shift the numbers.
TEST(EmitBlocks, PartsOnThreadsJoinAsOneThreadMakesThem) {
  const char* texts[] = {
      "Body text of a paragraph that runs on for a while.",
      "CHAPTER TITLE",
      "   ",
      "2.1 Numbered heading",
      "Fig. 4. A caption",
      "Keywords: speech, books",
      "Isolated Heading Line",
      "Another ordinary paragraph, ending in a full stop.",
  };
  std::vector<PdfParagraph> paragraphs;
  for (std::size_t i = 0; i < 2001; ++i) {
    PdfParagraph p;
    p.text = texts[(i * 5 + i / 7) % std::size(texts)];
    p.page = static_cast<std::uint32_t>(1 + i / 9);
    p.size = i % 13 == 0 ? 16.0 : 10.0;
    p.gap_above = i % 9 == 0 ? std::nullopt : std::optional<double>(i % 4 == 0 ? 30.0 : 12.0);
    p.gap_below = i % 3 == 0 ? 30.0 : 12.0;
    p.page_start = i % 9 == 0;
    paragraphs.push_back(std::move(p));
  }
  const auto levels = classify_headings(paragraphs, 10.0, 12.0, 1);
  ASSERT_EQ(classify_headings(paragraphs, 10.0, 12.0, 4), levels);
  const EmittedBlocks one = emit_blocks(paragraphs, levels, 1);
  const EmittedBlocks four = emit_blocks(paragraphs, levels, 4);
  ASSERT_GT(one.toc.size(), 100u);
  ASSERT_LT(one.blocks.size(), paragraphs.size());
  ASSERT_EQ(four.blocks.size(), one.blocks.size());
  for (std::size_t i = 0; i < one.blocks.size(); ++i) {
    EXPECT_EQ(four.blocks[i].text, one.blocks[i].text) << i;
    EXPECT_EQ(four.blocks[i].kind, one.blocks[i].kind) << i;
    EXPECT_EQ(four.blocks[i].level, one.blocks[i].level) << i;
  }
  ASSERT_EQ(four.toc.size(), one.toc.size());
  for (std::size_t i = 0; i < one.toc.size(); ++i) {
    EXPECT_EQ(four.toc[i].title, one.toc[i].title) << i;
    EXPECT_EQ(four.toc[i].level, one.toc[i].level) << i;
    EXPECT_EQ(four.toc[i].block, one.toc[i].block) << i;
  }
}

}  // namespace
}  // namespace zelt::pdf
