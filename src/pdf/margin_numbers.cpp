#include "pdf/margin_numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "pdf/text_chars.hpp"

namespace zelt::pdf {

namespace {

// A number stands apart from its row's text by this many sizes of the text's first glyph or
// more: far more than a word space (LaTeX's numbers stand 0.76 sizes off).
constexpr double kNumberGap = 0.5;
// Right-aligned numbers end this close together, in points.
constexpr double kSameEdge = 1.0;
constexpr std::size_t kFewestNumbers = 3;
constexpr std::size_t kMostDigits = 5;
constexpr std::size_t kProseLetters = 20;
constexpr std::size_t kProseWords = 4;
constexpr double kLetterShare = 0.8;

// A row's opening number: how many glyphs it takes (blank ones after it too), where its ink ends
// and where the row's text begins.
struct OpeningNumber {
  std::size_t row = 0;
  std::size_t glyphs = 0;
  std::uint32_t value = 0;
  double right = 0;
  double text_left = 0;
};

// A line of running text: kProseLetters letters or more in kProseWords words or more, nearly
// all its glyphs letters (code has few spaces, or few letters).
bool prose_line(std::span<const PdfGlyph* const> glyphs) {
  std::size_t letters = 0, ink = 0, words = 0;
  const PdfGlyph* previous = nullptr;
  for (const PdfGlyph* g : glyphs) {
    if (is_blank_text(g->text)) continue;
    ++ink;
    if (!previous || g->x > previous->x + previous->advance + kSpaceGap * g->size) ++words;
    previous = g;
    for (char32_t c : to_chars(g->text)) letters += is_letter(c) ? 1 : 0;
  }
  return letters >= kProseLetters && words >= kProseWords &&
         static_cast<double>(letters) >= kLetterShare * static_cast<double>(ink);
}

bool all_digits(const std::string& text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<OpeningNumber> opening_number(const std::vector<const PdfGlyph*>& row) {
  OpeningNumber n;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const PdfGlyph* g = row[i];
    if (is_blank_text(g->text)) continue;
    if (digits > 0 && g->x - n.right >= kNumberGap * g->size) {
      if (!std::isfinite(g->y)) return std::nullopt;
      n.glyphs = i;
      n.text_left = g->x;
      return n;
    }
    if (!all_digits(g->text)) return std::nullopt;
    digits += g->text.size();
    if (digits > kMostDigits) return std::nullopt;
    for (char c : g->text) n.value = n.value * 10 + static_cast<std::uint32_t>(c - '0');
    n.right = g->x + g->advance;
  }
  return std::nullopt;  // a number alone, or no number: nothing to set apart
}

}  // namespace

void drop_margin_numbers(std::vector<std::vector<const PdfGlyph*>>& rows) {
  std::vector<OpeningNumber> numbers;
  double text_left = std::numeric_limits<double>::infinity();  // of the page's other text
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (auto n = opening_number(rows[r])) {
      n->row = r;
      text_left = std::min(text_left, n->text_left);
      numbers.push_back(*n);
      continue;
    }
    for (const PdfGlyph* g : rows[r]) {
      if (!is_blank_text(g->text)) {
        text_left = std::min(text_left, g->x);
        break;
      }
    }
  }
  if (numbers.size() < kFewestNumbers) return;
  // The largest set of numbers that end at one x.
  std::ranges::sort(numbers, {}, &OpeningNumber::right);
  std::size_t best_begin = 0, best_end = 0;
  for (std::size_t begin = 0, end = 0; begin < numbers.size(); ++begin) {
    end = std::max(end, begin);
    while (end < numbers.size() && numbers[end].right - numbers[begin].right <= kSameEdge) ++end;
    if (end - begin > best_end - best_begin) {
      best_begin = begin;
      best_end = end;
    }
  }
  std::vector<OpeningNumber> margin(numbers.begin() + static_cast<std::ptrdiff_t>(best_begin),
                                    numbers.begin() + static_cast<std::ptrdiff_t>(best_end));
  if (margin.size() < kFewestNumbers) return;
  // In the margin: left of every row's text, numbered rows' own included.
  if (!std::ranges::all_of(margin, [&](const OpeningNumber& n) { return n.right < text_left; })) {
    return;
  }
  // Numbers beside running text; a listing's line numbers belong to its code.
  const auto prose = std::ranges::count_if(margin, [&](const OpeningNumber& n) {
    return prose_line(
        {rows[n.row].begin() + static_cast<std::ptrdiff_t>(n.glyphs), rows[n.row].end()});
  });
  if (2 * static_cast<std::size_t>(prose) < margin.size()) return;
  // Counting the lines: from one number to the next, up by as many as the rows between them
  // (rows come in y order), bar a few places where the rows and the numbered lines differ (a
  // figure between them). A contents list's chapter numbers count chapters, not lines.
  std::ranges::sort(margin, {}, &OpeningNumber::row);
  std::size_t counting = 0;
  for (std::size_t i = 1; i < margin.size(); ++i) {
    if (margin[i].value <= margin[i - 1].value) return;
    if (margin[i].value - margin[i - 1].value == margin[i].row - margin[i - 1].row) ++counting;
  }
  if (3 * counting < 2 * (margin.size() - 1)) return;
  for (const OpeningNumber& n : margin) {
    auto& row = rows[n.row];
    row.erase(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n.glyphs));
  }
}

}  // namespace zelt::pdf
