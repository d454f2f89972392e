#include "pdf/title_choice.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "parse/decode.hpp"
#include "pdf/line_text.hpp"
#include "pdf/line_traits.hpp"
#include "pdf/text_chars.hpp"
#include "pdf/word_breaks.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

constexpr std::array<std::string_view, 13> kBoilerplatePrefixes = {
    "федеральное", "министерство", "удк",        "doi",       "http", "isbn", "рецензент",
    "редактор",    "составители",  "утверждены", "на правах", "©",    "issn"};

constexpr std::uint32_t kLastTitlePage = 3;
constexpr double kMinTitleScore = 3.5;
constexpr std::size_t kFrameLineChars = 20;

// Full upper-casing of one character (it may become several).
std::string upper(char32_t c) {
  icu::UnicodeString s(static_cast<UChar32>(c));
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string_view trim_trailing(std::string_view text, std::string_view chars) {
  const std::size_t end = text.find_last_not_of(chars);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

TitleFrame title_frame(const std::vector<PdfLine>& lines,
                       const std::map<std::uint32_t, std::pair<double, double>>& page_sizes,
                       double body_font_size) {
  TitleFrame frame;
  frame.body_font_size = body_font_size;
  if (!page_sizes.empty()) frame.page_width = page_sizes.begin()->second.first;
  for (const PdfLine& line : lines) {
    if (line_chars(line) < kFrameLineChars) continue;
    if (!frame.text_frame) {
      frame.text_frame = std::pair{line.x_left, line.x_right};
    } else {
      frame.text_frame->first = std::min(frame.text_frame->first, line.x_left);
      frame.text_frame->second = std::max(frame.text_frame->second, line.x_right);
    }
  }
  return frame;
}

}  // namespace

std::optional<std::string> title_page_line(std::string_view text) {
  std::string cleaned = collapse_whitespace(text);
  const std::u32string chars = to_chars(cleaned);
  if (chars.size() < 3 || chars.size() > 120) return std::nullopt;
  if (std::ranges::count_if(chars, is_letter) < 2) return std::nullopt;
  const std::string lowered = to_lower(cleaned);
  for (std::string_view prefix : kBoilerplatePrefixes) {
    if (lowered.starts_with(prefix)) return std::nullopt;
  }
  return cleaned;
}

namespace {

// A line below a title's first: one title_page_line takes, or a number alone.
std::optional<std::string> title_line_below(std::string_view text) {
  if (auto line = title_page_line(text)) return line;
  std::string cleaned = collapse_whitespace(text);
  const std::u32string chars = to_chars(cleaned);
  if (chars.empty() || chars.size() > 120 ||
      !std::ranges::all_of(chars, [](char32_t c) { return is_ascii_digit(c) || is_white(c); })) {
    return std::nullopt;
  }
  return cleaned;
}

}  // namespace

double title_score(const TitleCandidate& candidate, const TitleFrame& frame) {
  double score = 0;
  const double ratio = candidate.size / frame.body_font_size;
  if (ratio >= 1.2) score += std::min(ratio, 2.5) + 2;
  if (upper_case_ratio(candidate.text) >= 0.8) score += 3;
  if (candidate.page == 1) score += 1;
  if (frame.text_frame) {
    // Title pages set their margins unevenly; the left one is the wider.
    const auto [left, right] = *frame.text_frame;
    if (candidate.x_left > left + 0.06 * frame.page_width &&
        candidate.x_right < right - 0.03 * frame.page_width) {
      score += 1;
    }
  }
  return score;
}

std::string choose_title(const std::string& info_title, const std::vector<PdfLine>& lines,
                         const std::map<std::uint32_t, std::pair<double, double>>& page_sizes,
                         double body_font_size, double line_pitch,
                         const std::string& default_title) {
  std::string candidate = info_title;
  if (candidate.empty()) {
    const TitleFrame frame = title_frame(lines, page_sizes, body_font_size);
    std::optional<std::pair<TitleCandidate, double>> best;
    std::size_t i = 0;
    while (i < lines.size() && lines[i].page <= kLastTitlePage) {
      auto first = title_page_line(lines[i].text);
      if (!first) {
        ++i;
        continue;
      }
      const PdfLine& start = lines[i];
      TitleCandidate c{std::move(*first), start.size, start.x_left, start.x_right, start.page};
      std::size_t prev = i;
      std::size_t next = i + 1;
      for (; next < lines.size(); ++next) {
        const PdfLine& line = lines[next];
        if (line.page != c.page || std::abs(line.size - c.size) > 0.06 * c.size) break;
        if (!(line.y - lines[prev].y < 2.2 * line_pitch)) break;
        // A title may wrap before a number (its year, its volume): a line below its first one
        // needs no letters of its own.
        auto more = title_line_below(line.text);
        if (!more) break;
        if (!joins_without_space(c.text, *more)) c.text += ' ';
        c.text += *more;
        c.x_right = std::max(c.x_right, line.x_right);
        prev = next;
      }
      const double score = title_score(c, frame);
      if (score >= kMinTitleScore && (!best || score > best->second)) {
        best = std::pair{std::move(c), score};
      }
      i = next;
    }
    if (best) candidate = std::string(zelt::trim(trim_trailing(best->first.text, ":.")));
  }
  const std::size_t length = char_count(candidate);
  if (length >= 3 && length <= 200) return candidate;
  return tidy_default_title(default_title);
}

std::string tidy_default_title(std::string_view default_title) {
  std::string built;
  bool capitalise = true;
  bool has_letter = false;
  for (char32_t c : to_chars(default_title)) {
    if (c == U'-' || c == U'.' || c == U'_') {
      built += ' ';
      capitalise = !has_letter;
      continue;
    }
    if (capitalise) {
      built += upper(c);
    } else {
      append_utf8(built, c);
    }
    capitalise = false;
    if (is_letter(c)) has_letter = true;
  }
  return collapse_whitespace(built);
}

}  // namespace zelt::pdf
