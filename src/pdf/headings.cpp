#include "pdf/headings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <set>

#include "chunker/clean.hpp"
#include "pdf/line_text.hpp"
#include "pdf/text_chars.hpp"
#include "util/regex.hpp"
#include "util/split_work.hpp"
#include "util/unicode.hpp"

namespace zelt::pdf {

namespace {

constexpr std::array<std::u32string_view, 24> kSectionNames = {
    U"summary",
    U"contents",
    U"abstract",
    U"appendix",
    U"annotation",
    U"references",
    U"conclusion",
    U"introduction",
    U"выводы",
    U"пролог",
    U"эпилог",
    U"введение",
    U"аннотация",
    U"содержание",
    U"оглавление",
    U"заключение",
    U"литература",
    U"приложение",
    U"приложения",
    U"предисловие",
    U"послесловие",
    U"библиография",
    U"список литературы",
    U"библиографический список",
};

constexpr std::array<std::u32string_view, 3> kTableCaptions = {U"таблица", U"табл.", U"table"};

// Compiled on first use and shared; the static's initialisation is safe under concurrent
// first calls.
const Regex* initials_pattern() {
  static const std::optional<Regex> pattern = []() -> std::optional<Regex> {
    auto compiled = Regex::compile(
        "^[\\p{Lu}]\\. ?[\\p{Lu}]\\.? ?[\\p{Lu}][\\p{Ll}'’-]+$"
        "|^[\\p{Lu}][\\p{Ll}'’-]+ [\\p{Lu}]\\. ?[\\p{Lu}]\\.?$");
    if (!compiled) return std::nullopt;
    return std::move(*compiled);
  }();
  return pattern ? &*pattern : nullptr;
}

// `text` is trimmed already.
bool is_name_line(std::u32string_view text) {
  if (text.size() > 80) return false;
  const Regex* pattern = initials_pattern();
  if (pattern == nullptr) return false;
  const auto matched = pattern->is_match(to_utf8(text));
  return matched && *matched;
}

// The preconditions every heading rule shares.
bool may_be_heading(std::u32string_view t) {
  const std::size_t c = t.size();
  if (c < 2 || c > 120) return false;
  if (t.back() == U'-') return false;
  if (std::ranges::count_if(t, is_letter) < 2) return false;
  const std::u32string lowered = lower(t);
  for (std::u32string_view caption : kTableCaptions) {
    if (lowered.starts_with(caption)) return false;
  }
  std::size_t letter_words = 0;
  std::size_t number_words = 0;
  for (std::u32string_view word : split_words(t)) {
    if (std::ranges::any_of(word, is_letter)) {
      ++letter_words;
    } else if (std::ranges::any_of(word, is_ascii_digit)) {
      ++number_words;
    }
  }
  return number_words <= letter_words;
}

bool is_section_name(std::u32string_view t) {
  if (t.size() > 40) return false;
  while (!t.empty() &&
         (is_white(t.back()) || t.back() == U'.' || t.back() == U':' || t.back() == U'!')) {
    t.remove_suffix(1);
  }
  const std::u32string lowered = lower(t);
  return std::ranges::find(kSectionNames, std::u32string_view(lowered)) != kSectionNames.end();
}

// A full stop, "!" or "?" after a small letter with more text after it: prose, which a title
// does not hold ("Сега, когато ... вертикалата. Командата"). Another script's mark ("。", "！")
// ends a sentence after any letter, with or without a space after it: its script may have no
// small letters, nor spaces.
bool holds_sentence_end(std::u32string_view t) {
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    const char32_t c = latin_punctuation(t[i]);
    if (c != U'.' && c != U'!' && c != U'?') continue;
    const bool latin = c == t[i];
    if (latin ? is_lower(t[i - 1]) && is_white(t[i + 1]) : is_letter(t[i - 1])) return true;
  }
  return false;
}

// Short prose between two displays stands apart as a title does. A paragraph of several lines is
// taken for a title that wrapped only when
// - its look sets it apart from the prose: a face of its own, or a label line such as
//   "Example 3.1:" over it; at no less than the body's size (margin notes are set smaller);
// - its lines start at one x and hold no gap wider than a word space (the labels of a figure and
//   the cells of a table do not), and each line but the last is full: the next one's first word
//   would not have fitted (a margin note, a cast list);
// - it reads as no sentence: no sentence end inside, no exclamation, no lead-in's colon at the
//   end, nor a number there (a printed contents line's page, a date, a footnote's mark); no
//   sentence runs into it from the block before or on into the block after.
// A question can be a title (a FAQ's).
bool reads_as_wrapped_title(const PdfParagraph& a, std::u32string_view t, double body_font_size) {
  return (a.own_face || a.label_first) && a.lines_aligned && !a.spread &&
         (a.lines_full || a.label_first) && !a.sentence_runs_across &&
         a.size >= kBodySizeShare * body_font_size && latin_punctuation(t.back()) != U':' &&
         latin_punctuation(t.back()) != U'!' && !is_ascii_digit(t.back()) && !holds_sentence_end(t);
}

// A lead-in's colon with words after it that open without a capital: a label and its samples
// ("With KashidaOn:" and Arabic words, "Article: bAb-u ...", set in the samples' face). A title's
// words after a colon open with a capital as its first word does ("Part 2: Methods"); here the
// line's capital marks only the lead-in. A colon before a digit (a time, a verse) leads nothing in.
bool lead_in_before_uncapitalised(std::u32string_view t) {
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    if (latin_punctuation(t[i]) != U':' || is_ascii_digit(t[i + 1])) continue;
    const auto letter = std::find_if(t.begin() + static_cast<std::ptrdiff_t>(i) + 1, t.end(),
                                     [](char32_t c) { return is_letter(c); });
    return letter != t.end() && !is_upper(*letter);
  }
  return false;
}

bool is_isolated_line(const PdfParagraph& a, bool first_on_page, std::u32string_view t,
                      double body_font_size, double line_pitch) {
  if (a.line_count > 1 && !reads_as_wrapped_title(a, t, body_font_size)) return false;
  // Prose: a full line whose sentence runs on below it (set apart by wide line spacing, or above
  // a listing), or a line finishing a sentence begun in the column before; and the line under a
  // title ("Example" / "Here follows an example:"), whose space above is the title's.
  if (a.sentence_runs_across || a.below_title) return false;
  const double infinity = std::numeric_limits<double>::infinity();
  const double above = a.gap_above ? *a.gap_above : (a.page == 1 && first_on_page ? 0.0 : infinity);
  const bool room_above =
      above >= 1.35 * line_pitch || (a.page >= 2 && (first_on_page || a.page_start));
  if (!room_above) return false;
  if (!(a.gap_below >= 1.15 * line_pitch)) return false;
  if (t.size() < 4 || t.size() > 110) return false;
  const char32_t last = latin_punctuation(t.back());
  if (last == U';' || last == U',' || last == U'.') return false;
  if (!is_letter(t.front()) || !is_upper(t.front())) return false;
  // Right-to-left scripts have no capitals: a Latin name opening such a line is no title's mark.
  if (a.right_to_left) return false;
  if (lead_in_before_uncapitalised(t)) return false;
  return !is_name_line(t);
}

std::uint8_t heading_level(const PdfParagraph& a, bool first_on_page, double body_font_size,
                           double line_pitch) {
  const std::u32string chars = to_chars(a.text);
  const std::u32string_view t = trim(chars);
  // A printed contents line is an entry of the contents, not a heading of its own.
  if (!may_be_heading(t) || holds_leaders_and_page(t)) return 0;
  const std::string text = to_utf8(t);
  // A heading is spoken whole, so an address in it (an author's e-mail under the title, a web
  // page set large) would be heard where body text has it cut: such a line is body.
  if (holds_address(text)) return 0;
  // Code ("BEGIN", "• INTEGER;") passes only by its size: the text rules would take short
  // lines in capitals for headings.
  const bool code = a.monospaced || holds_code_punctuation(text);

  const auto mean = mean_word_length(t);
  if (!code && upper_case_ratio(text) >= 0.8 && !is_name_line(t) && !looks_like_url(text) && mean &&
      *mean >= 2.5) {
    return 1;
  }
  if (a.size >= 1.22 * body_font_size) return 1;
  if (!a.monospaced && t.size() <= 100 && t.find(U'=') == std::u32string_view::npos) {
    if (const auto level = numbered_heading_level(text)) return static_cast<std::uint8_t>(*level);
  }
  if (code) return 0;
  if (is_section_name(t)) return 1;
  if (is_isolated_line(a, first_on_page, t, body_font_size, line_pitch)) return 1;
  return 0;
}

}  // namespace

bool is_author_line(std::string_view text) {
  const std::u32string chars = to_chars(text);
  return is_name_line(trim(chars));
}

std::vector<std::uint8_t> classify_headings(const std::vector<PdfParagraph>& paragraphs,
                                            double body_font_size, double line_pitch,
                                            unsigned threads) {
  std::vector<bool> first_on_page(paragraphs.size());
  std::set<std::uint32_t> pages_seen;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    first_on_page[i] = pages_seen.insert(paragraphs[i].page).second;
  }
  // Each level depends on its own paragraph alone, so the parts are judged side by side.
  std::vector<std::uint8_t> levels(paragraphs.size());
  const std::size_t parts = part_count(paragraphs.size(), threads, kMinItemsPerThread);
  for_each_part(paragraphs.size(), parts, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      levels[i] = heading_level(paragraphs[i], first_on_page[i], body_font_size, line_pitch);
    }
  });
  return levels;
}

}  // namespace zelt::pdf
