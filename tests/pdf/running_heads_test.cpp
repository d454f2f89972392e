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

}  // namespace
}  // namespace zelt
