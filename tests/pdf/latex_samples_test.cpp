// The LaTeX-made samples of tests/data/pdf/make_latex_samples.sh, end to end: each sentence of
// their prose whole, and nothing of the page furniture.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/unicode_forms.hpp"

namespace zelt {
namespace {

// Sentence `day` of the samples' prose, as the script writes it.
std::string sentence(int day) {
  static constexpr std::array<std::string_view, 10> adjs = {
      "old", "grey", "small", "quiet", "northern", "wet", "bright", "heavy", "slow", "narrow"};
  static constexpr std::array<std::string_view, 16> nouns = {
      "keeper", "harbour", "lamp",  "boat",  "gull", "rope", "net",  "tower",
      "wind",   "wave",    "stone", "bread", "salt", "tide", "mast", "sail"};
  static constexpr std::array<std::string_view, 10> verbs = {
      "watches", "mends",  "lights", "counts", "carries",
      "follows", "guards", "paints", "hears",  "finds"};
  static constexpr std::array<std::string_view, 6> tails = {
      "before the evening comes", "while the sea is calm", "in the morning light",
      "after the long winter",    "near the western wall", "as the old rule says"};
  const auto i = static_cast<std::size_t>(day);
  std::string s = "The ";
  for (std::string_view word : {adjs[i % 10], nouns[i % 16], verbs[(i / 3) % 10]}) {
    s += std::string(word) + " ";
  }
  s += "the " + std::string(adjs[i * 7 % 10]) + " " + std::string(nouns[i * 5 % 16]) + " " +
       std::string(tails[i % 6]) + " on day " + std::to_string(day) + ".";
  return s;
}

std::string all_text(const DocBlocks& doc) {
  std::string text;
  for (const Block& b : doc.blocks) text += b.text + "\n";
  return text;
}

// The days whose sentence is not whole in one block.
std::vector<int> broken_sentences(const DocBlocks& doc, int days) {
  std::vector<int> broken;
  for (int day = 1; day <= days; ++day) {
    const std::string s = sentence(day);
    if (std::ranges::none_of(doc.blocks,
                             [&](const Block& b) { return b.text.find(s) != std::string::npos; })) {
      broken.push_back(day);
    }
  }
  return broken;
}

// Heads "N THE HARBOUR DOCUMENT CLASSES" and "2. IMPLEMENTATION N" over listings in 8-point type
// with 10-point prose between them; the heads' text is smaller than their page numbers.
TEST(LatexSamples, HeadsOfADocumentedSourceGo) {
  const auto pdf = test::test_data("pdf/docsource-book.pdf");
  auto doc = parse_pdf(pdf, "harbour", true);
  ASSERT_TRUE(doc) << doc.error();
  const std::string text = all_text(*doc);
  EXPECT_EQ(text.find("DOCUMENT CLASSES"), std::string::npos) << text;
  EXPECT_EQ(text.find("IMPLEMENTATION"), std::string::npos) << text;
  EXPECT_EQ(broken_sentences(*doc, 39), std::vector<int>{});
  for (const char* heading : {"1 Introduction", "2 Implementation", "2.1 Part 1", "2.7 Part 7"}) {
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  }
  EXPECT_NE(text.find("\\def\\hb@part7@30#1{\\setlength{\\hb@len@30}{7.30pt}\\relax #1}"),
            std::string::npos);

  auto kept = parse_pdf(pdf, "harbour", false);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_NE(all_text(*kept).find("THE HARBOUR DOCUMENT CLASSES"), std::string::npos);
}

// Two-column pages: code on the left beside prose, a list on the left beside prose, prose on
// the left beside code.
TEST(LatexSamples, CodeOrAListInEitherColumnBesideProse) {
  auto doc = parse_pdf(test::test_data("pdf/code-columns.pdf"), "columns", true);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(broken_sentences(*doc, 76), std::vector<int>{});
  // The list's items each whole, in order.
  const std::string text = all_text(*doc);
  std::size_t at = 0;
  for (const char* item : {"grey boat 1", "small net 2", "slow wind 8", "narrow wave 19"}) {
    at = text.find(item, at);
    EXPECT_NE(at, std::string::npos) << item;
  }
}

// Thanks in two columns: the first ends "... we thank", a float of changes in smaller type
// heads the second, and the names in small caps that end the sentence follow it. The names are
// body text, not a title, and the float's title is not read into the sentence.
TEST(LatexSamples, NamesEndingASentenceOfTheColumnBeforePastAFloatAreBody) {
  auto doc = parse_pdf(test::test_data("pdf/names-column.pdf"), "names", true);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(broken_sentences(*doc, 40), std::vector<int>{});
  const auto block = [&](std::string_view start) {
    return std::ranges::find_if(doc->blocks,
                                [&](const Block& b) { return b.text.starts_with(start); });
  };
  const auto names = block("Anna Keeper");
  ASSERT_NE(names, doc->blocks.end()) << all_text(*doc);
  EXPECT_EQ(names->kind, BlockKind::Paragraph) << names->text;
  const auto thanks = block("Many people");
  ASSERT_NE(thanks, doc->blocks.end()) << all_text(*doc);
  EXPECT_TRUE(thanks->text.ends_with("we thank")) << thanks->text;
  for (const char* title : {"Acknowledgements", "The lamp"}) {
    const auto heading = block(title);
    ASSERT_NE(heading, doc->blocks.end()) << title;
    EXPECT_EQ(heading->kind, BlockKind::Heading) << title;
  }
}

// Two sections one under the other, each under a full-width title and set in two columns: each
// section's columns are read before the next title, and the names in small caps that head the
// right column of the second finish the sentence of thanks that ends its left column.
TEST(LatexSamples, SectionsSetInColumnsAreReadSectionBySection) {
  auto doc = parse_pdf(test::test_data("pdf/sections-columns.pdf"), "sections", true);
  ASSERT_TRUE(doc) << doc.error();
  const std::string text = all_text(*doc);
  std::size_t at = 0;
  for (const char* part : {"Changes in version 2.1\n", "lit an hour earlier", "the evening comes.",
                           "The tower is painted grey", "from the northern hills.",
                           "Changes in version 2.0\n", "The mast of the lamp boat",
                           "we thank Frank", "Fischer, Greta Holm", "who also read these notes."}) {
    const std::size_t found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << " after " << at << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  std::vector<std::string> headings;
  for (const Block& b : doc->blocks) {
    if (b.kind == BlockKind::Heading) headings.push_back(b.text);
  }
  EXPECT_EQ(headings,
            (std::vector<std::string>{"Changes in version 2.1", "Changes in version 2.0"}));
}

// A Persian list item under a line of code, on a page that English prose and code keep under two
// thirds Persian: its first line holds more Latin letters than Persian ones and ends at the left
// in a Persian word, so only the bullet at its right end tells where it starts. Each item reads
// whole from its bullet, a block apart from the code line above it.
TEST(LatexSamples, PersianListItemsReadFromTheirBullets) {
  auto doc = parse_pdf(test::test_data("pdf/persian-bullet-code.pdf"), "persian", true);
  ASSERT_TRUE(doc) << doc.error();
  std::vector<std::string> blocks;
  for (const Block& b : doc->blocks) blocks.push_back(test::folded(b.text));
  std::string text;
  for (const std::string& b : blocks) text += b + "\n";
  for (const char* block : {
           "\\LRE{\\lr{\\citealp{referenceTag}}}",
           "• در طبقه نوشتاری biditufte-book از سبک plainnat-fa و chicago-fa و asa-fa و "
           "unsrtnat-fa و abbrvnat-fa و acm-fa و ieeetr-fa استفاده فرمایید.",
           "• برای گزارش مشکل به سایت پرسش و پاسخ پارسی لاتک مراجعه فرمایید.",
       }) {
    EXPECT_EQ(std::ranges::count(blocks, std::string(block)), 1) << block << "\n" << text;
  }
}

// A Persian report's contents, its entries indented by level from the right and their page
// numbers at the left: each entry reads its number, its title and its page as written, in the
// order written, the entry after a title that ends in a Latin name too.
TEST(LatexSamples, PersianContentsEntriesReadAsWritten) {
  auto doc = parse_pdf(test::test_data("pdf/persian-contents.pdf"), "contents", true);
  ASSERT_TRUE(doc) << doc.error();
  // The leaders go, and the space a section number's parts are drawn apart by.
  std::string text = all_text(*doc);
  text = std::regex_replace(text, std::regex("( ?\\.){3,}"), " ");
  text = std::regex_replace(text, std::regex(" ?\\. ?"), ".");
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  std::istringstream entries(test::TempDir::read_file(test::test_data("pdf/persian-contents.txt")));
  std::size_t at = 0;
  for (std::string entry; std::getline(entries, entry);) {
    const std::size_t found = text.find(entry, at);
    EXPECT_NE(found, std::string::npos) << entry << " after " << at << "\n" << text;
    if (found != std::string::npos) at = found + entry.size();
  }
}

}  // namespace
}  // namespace zelt
