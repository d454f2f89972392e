#include "pdf/margin_numbers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/glyph_collector.hpp"
#include "support/pdf_glyphs.hpp"

namespace zelt::pdf {
namespace {

using test::set_text;

std::vector<std::string> texts(const std::vector<PdfGlyph>& glyphs) {
  std::vector<std::string> out;
  for (const PdfLine& line : build_lines(glyphs)) out.push_back(line.text);
  return out;
}

constexpr double kText = 100;  // where the text of every line starts
const std::string kLine = "the keeper lit the lamp at dusk";

const std::string kCode = "\\def\\x#1{#1=2;}";

// Lines of `line` 12 apart; line i gets the number numbers[i] (none when 0), set in `size`
// glyphs right-aligned to end at `edge`. A heading from `heading_x` above them, when given.
std::vector<PdfGlyph> numbered_page(const std::vector<int>& numbers, double edge, double size = 10,
                                    double heading_x = 0, const std::string& line = kLine) {
  std::vector<PdfGlyph> glyphs;
  if (heading_x > 0) set_text(glyphs, "Harbour", heading_x, 80);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const double y = 100 + 12 * static_cast<double>(i);
    set_text(glyphs, line, kText, y);
    if (numbers[i] == 0) continue;
    const std::string n = std::to_string(numbers[i]);
    set_text(glyphs, n, edge - size / 2 * static_cast<double>(n.size()), y, size);
  }
  return glyphs;
}

// The page's texts with the numbers dropped or kept.
std::vector<std::string> expected(const std::vector<int>& numbers, bool kept, bool heading = false,
                                  const std::string& line = kLine) {
  std::vector<std::string> out;
  if (heading) out.push_back("Harbour");
  for (int n : numbers) out.push_back(kept && n != 0 ? std::to_string(n) + " " + line : line);
  return out;
}

TEST(DropMarginNumbers, LineNumbersInTheMarginAreNoText) {
  const struct {
    const char* name;
    std::vector<int> numbers;
    double size;
  } cases[] = {
      {"every line", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10},
      {"in small type, as LaTeX sets them", {31, 32, 33, 34, 35, 36, 37, 38, 39, 40}, 5},
      {"every fifth line", {0, 0, 0, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 15}, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(numbered_page(c.numbers, 92, c.size)), expected(c.numbers, false)) << c.name;
  }
  // A heading in the text block, right of the numbers, does not stop them.
  const std::vector<int> numbers = {1, 2, 3, 4, 5};
  EXPECT_EQ(texts(numbered_page(numbers, 92, 10, 100)), expected(numbers, false, true));
}

TEST(DropMarginNumbers, NumbersThatAreTextStay) {
  const struct {
    const char* name;
    std::vector<int> numbers;
    double edge;
    double heading_x = 0;
    std::string line = kLine;
  } cases[] = {
      {"not counting up", {4, 2, 7, 1, 9, 3, 8, 5, 6, 10}, 92},
      {"on two lines only", {0, 0, 0, 0, 5, 0, 0, 0, 0, 10}, 92},
      // A contents list's chapter numbers count chapters, not lines.
      {"counting something else", {1, 0, 0, 2, 0, 0, 3, 0, 0, 4}, 92},
      {"a word space from the text", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 98},
      // A numbered table's first column: other text of the page starts left of its end.
      {"not left of all the page's text", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 92, 60},
      {"a listing's, beside its code", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 92, 0, kCode},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(numbered_page(c.numbers, c.edge, 10, c.heading_x, c.line)),
              expected(c.numbers, true, c.heading_x > 0, c.line))
        << c.name;
  }
}

}  // namespace
}  // namespace zelt::pdf
