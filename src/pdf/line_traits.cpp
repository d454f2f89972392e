#include "pdf/line_traits.hpp"

#include <algorithm>
#include <limits>

#include "pdf/line_text.hpp"
#include "pdf/text_chars.hpp"

namespace zelt::pdf {

namespace {

constexpr std::size_t kMostCount = std::numeric_limits<std::uint16_t>::max();

}  // namespace

LetterCounts letter_counts(std::string_view text) {
  LetterCounts n;
  if (std::ranges::all_of(text, [](unsigned char b) { return b < 0x80; })) {
    for (unsigned char b : text) {  // ASCII: each byte is its own character
      n.letters += is_letter(b) ? 1 : 0;
      n.capitals += is_upper(b) ? 1 : 0;
    }
    return n;
  }
  for (char32_t c : to_chars(text)) {
    if (!is_letter(c)) continue;
    ++n.letters;
    if (is_upper(c)) ++n.capitals;
  }
  return n;
}

PdfLineTraits line_traits(std::string_view text) {
  PdfLineTraits traits;
  const std::size_t chars = char_count(text);
  const LetterCounts counts = letter_counts(text);
  if (chars > kMostCount || counts.letters > kMostCount) return traits;
  traits.chars = static_cast<std::uint16_t>(chars);
  traits.letters = static_cast<std::uint16_t>(counts.letters);
  traits.capitals = static_cast<std::uint16_t>(counts.capitals);
  traits.bullet = starts_with_bullet(text);
  const double capital_share = counts.letters == 0 ? 0.0
                                                   : static_cast<double>(counts.capitals) /
                                                         static_cast<double>(counts.letters);
  traits.heading = heading_text(text, capital_share);
  traits.known = true;
  return traits;
}

std::size_t line_chars(const PdfLine& line) {
  return line.traits.known ? line.traits.chars : char_count(line.text);
}

LetterCounts line_letters(const PdfLine& line) {
  if (!line.traits.known) return letter_counts(line.text);
  return {line.traits.letters, line.traits.capitals};
}

bool line_starts_with_bullet(const PdfLine& line) {
  return line.traits.known ? line.traits.bullet : starts_with_bullet(line.text);
}

HeadingText line_heading_text(const PdfLine& line) {
  return line.traits.known ? line.traits.heading : heading_text(line.text);
}

}  // namespace zelt::pdf
