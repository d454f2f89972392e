#include "pdf/page_furniture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "pdf/glyph_collector.hpp"
#include "pdf/page_measures.hpp"
#include "pdf/text_chars.hpp"
#include "util/split_work.hpp"
#include "util/unicode.hpp"

namespace zelt::pdf {

namespace {

constexpr double kTopZone = 0.075;     // share of the page height from the top
constexpr double kBottomZone = 0.885;  // lines below this share are in the bottom zone

// Many makers set the head lower than the fixed top zone (LaTeX's standard classes among them),
// apart from the body by its own gap: a page's first line this many body line pitches or more
// above the next one (a last line as far below the one above it) stands apart.
constexpr double kApartPitches = 1.5;
// A line apart at the page edge may be as large as body text. Where a listing in a smaller type
// fills most long lines (a program documented in its own source), the prose beside it is body
// text too: the size that this many long lines a page reach. A large heading opening each
// chapter's page is far fewer.
constexpr std::size_t kTextLinesPerPage = 3;
// Lines standing this close in height, as a share of their size, stand at one height.
constexpr double kSameHeight = 0.25;
// A head naming the chapter: on at least kRepeats pages, each no more than kNearPages after the
// one before (heads often alternate between left and right pages).
constexpr std::size_t kRepeats = 3;
constexpr std::uint32_t kNearPages = 2;

bool is_number_frame(char32_t c) {
  return is_white(c) || c == U'-' || c == U'\u2013' || c == U'\u2014';
}

bool is_blank(const PdfLine& line) {
  return is_blank_text(line.text);
}

// The value of a lower-case Roman page number of front matter, up to c ("xii", "iv").
std::optional<std::uint32_t> roman_page_number(std::u32string_view word) {
  static constexpr std::array<std::u32string_view, 10> kUnits = {
      U"", U"i", U"ii", U"iii", U"iv", U"v", U"vi", U"vii", U"viii", U"ix"};
  static constexpr std::array<std::u32string_view, 10> kTens = {
      U"", U"x", U"xx", U"xxx", U"xl", U"l", U"lx", U"lxx", U"lxxx", U"xc"};
  if (word == U"c") return 100;
  if (word.empty()) return std::nullopt;
  // Tens are tried longest first, so "xl" is not read as "x" and "l".
  for (std::uint32_t tens = 10; tens-- > 0;) {
    if (!word.starts_with(kTens[tens])) continue;
    const auto unit = std::ranges::find(kUnits, word.substr(kTens[tens].size()));
    if (unit != kUnits.end()) return 10 * tens + static_cast<std::uint32_t>(unit - kUnits.begin());
  }
  return std::nullopt;
}

// The page number a word of a head shows ("9", "-9-", "ix"). Cyrillic fonts set Roman numbers
// with their own look-alike letters ("vііі" with Cyrillic "і").
std::optional<std::uint32_t> page_number_word(std::u32string_view word) {
  if (auto n = parse_page_number(to_utf8(word))) return n;
  std::u32string latin(word);
  for (char32_t& c : latin) {
    if (c == U'\u0456') c = U'i';
    if (c == U'\u0445') c = U'x';
    if (c == U'\u0441') c = U'c';
  }
  return roman_page_number(latin);
}

// True when `a` and `b` stand at one height.
bool same_height(const PdfLine& a, const PdfLine& b) {
  return std::abs(a.y - b.y) <= kSameHeight * std::max(a.size, b.size);
}

void sort_by_height(const std::vector<PdfLine>& lines, std::vector<std::size_t>& group) {
  std::ranges::stable_sort(group,
                           [&](std::size_t a, std::size_t b) { return lines[a].y < lines[b].y; });
}

// The end of the run of `group` (sorted by height) that stands at one height from `begin`.
std::size_t same_height_run(const std::vector<PdfLine>& lines,
                            const std::vector<std::size_t>& group, std::size_t begin) {
  std::size_t end = begin + 1;
  while (end < group.size() && same_height(lines[group[end - 1]], lines[group[end]])) ++end;
  return end;
}

// The first (or, with `from_top` false, the last) row of a page's body lines: the lines at the
// height of the top-most (bottom-most) one. Empty when the next line inward is not far off.
std::vector<std::size_t> apart_row(const std::vector<PdfLine>& lines,
                                   const std::vector<std::size_t>& body, bool from_top,
                                   double pitch) {
  const auto outer = [&](std::size_t a, std::size_t b) {
    return from_top ? lines[a].y < lines[b].y : lines[a].y > lines[b].y;
  };
  const std::size_t edge_line = *std::ranges::min_element(body, outer);
  std::vector<std::size_t> row;
  std::optional<std::size_t> next;
  for (std::size_t i : body) {
    if (same_height(lines[i], lines[edge_line])) {
      row.push_back(i);
    } else if (!next || outer(i, *next)) {
      next = i;
    }
  }
  // A page that holds nothing else (a blank left page with its head) has it apart too, as its
  // first row.
  if (!next) return from_top ? row : std::vector<std::size_t>{};
  if (std::abs(lines[*next].y - lines[edge_line].y) < kApartPitches * pitch) return {};
  return row;
}

// Marks each page's first and last line when it stands apart from the body text, is no larger
// than body text, and at least 3 pages and a quarter of them have such a line at that height.
void mark_apart_lines(const std::vector<PdfLine>& lines, std::vector<PageEdge>& edge) {
  const double body = body_font_size(lines);
  const double pitch = line_pitch(lines, body);
  std::uint32_t last_page = 0;
  for (const PdfLine& line : lines) last_page = std::max(last_page, line.page);
  const double text_size = std::max(body, common_text_size(lines, last_page, kTextLinesPerPage));

  std::array<std::vector<std::size_t>, 2> found;  // top, bottom
  for (std::size_t begin = 0; begin < lines.size();) {
    std::size_t end = begin;
    std::vector<std::size_t> body_lines;
    for (; end < lines.size() && lines[end].page == lines[begin].page; ++end) {
      if (edge[end] == PageEdge::none && !is_blank(lines[end]) && std::isfinite(lines[end].y)) {
        body_lines.push_back(end);
      }
    }
    begin = end;
    if (body_lines.empty()) continue;
    for (bool from_top : {true, false}) {
      for (std::size_t i : apart_row(lines, body_lines, from_top, pitch)) {
        if (lines[i].size <= 1.05 * text_size) found[from_top ? 0 : 1].push_back(i);
      }
    }
  }

  for (std::size_t side = 0; side < 2; ++side) {
    std::vector<std::size_t>& rows = found[side];
    sort_by_height(lines, rows);
    for (std::size_t begin = 0; begin < rows.size();) {
      const std::size_t end = same_height_run(lines, rows, begin);
      std::set<std::uint32_t> pages;
      for (std::size_t k = begin; k < end; ++k) pages.insert(lines[rows[k]].page);
      // A page number alone (a chapter's first page often has one where other pages have
      // their head) needs no more pages than the repetition rules ask of it.
      const bool band = pages.size() >= kRepeats && 4 * pages.size() >= last_page;
      for (std::size_t k = begin; k < end; ++k) {
        if (band || (pages.size() >= kRepeats && parse_page_number(lines[rows[k]].text))) {
          edge[rows[k]] = side == 0 ? PageEdge::top : PageEdge::bottom;
        }
      }
      begin = end;
    }
  }
}

// Marks the lines of `level` (one height) whose pages form a run of at least `repeats` pages,
// each no more than kNearPages after the one before.
void mark_close_pages(const std::vector<PdfLine>& lines, std::vector<std::size_t>& level,
                      std::vector<bool>& remove, std::size_t repeats = kRepeats) {
  std::ranges::stable_sort(
      level, [&](std::size_t a, std::size_t b) { return lines[a].page < lines[b].page; });
  for (std::size_t first = 0; first < level.size();) {
    std::size_t last = first + 1;
    std::size_t pages = 1;
    for (; last < level.size(); ++last) {
      const std::uint32_t step = lines[level[last]].page - lines[level[last - 1]].page;
      if (step > kNearPages) break;
      if (step > 0) ++pages;
    }
    if (pages >= repeats) {
      for (std::size_t k = first; k < last; ++k) remove[level[k]] = true;
    }
    first = last;
  }
}

// Lines of one text at one edge (`group`) that stand at one height on `repeats` pages close
// together.
void mark_nearby_repeats(const std::vector<PdfLine>& lines, std::vector<std::size_t>& group,
                         std::vector<bool>& remove, std::size_t repeats = kRepeats) {
  sort_by_height(lines, group);
  for (std::size_t begin = 0; begin < group.size();) {
    const std::size_t end = same_height_run(lines, group, begin);
    std::vector<std::size_t> level(group.begin() + begin, group.begin() + end);
    begin = end;
    mark_close_pages(lines, level, remove, repeats);
  }
}

// Indices of `group` (lines at one edge that share a mark: a page number at one end that runs
// with the page by one offset, or a head's label) that stand at one height on enough pages: bare
// numbers on kRepeats pages, heads on kRepeats pages and a quarter of them, or on kRepeats pages
// close together.
void mark_numbered_heads(const std::vector<PdfLine>& lines, std::vector<std::size_t>& group,
                         const std::vector<std::optional<std::uint32_t>>& numbers,
                         std::uint32_t last_page, std::vector<bool>& remove) {
  sort_by_height(lines, group);
  for (std::size_t begin = 0; begin < group.size();) {
    const std::size_t end = same_height_run(lines, group, begin);
    std::set<std::uint32_t> all_pages;
    std::set<std::uint32_t> bare_pages;
    for (std::size_t k = begin; k < end; ++k) {
      all_pages.insert(lines[group[k]].page);
      if (numbers[group[k]]) bare_pages.insert(lines[group[k]].page);
    }
    const bool heads = all_pages.size() >= kRepeats && 4 * all_pages.size() >= last_page;
    const bool bare = bare_pages.size() >= kRepeats;
    std::vector<std::size_t> level(group.begin() + begin, group.begin() + end);
    begin = end;
    for (std::size_t i : level) {
      if (heads || (bare && numbers[i])) remove[i] = true;
    }
    if (!heads) mark_close_pages(lines, level, remove);
  }
}

// The places of running heads: per edge, a line for each height at which heads (lines in
// `heads`, no bare numbers) stand on at least kRepeats pages and a quarter of the pages.
std::vector<std::pair<PageEdge, std::size_t>> head_places(const std::vector<PdfLine>& lines,
                                                          const std::vector<PageEdge>& edges,
                                                          const std::vector<bool>& heads,
                                                          std::uint32_t last_page) {
  std::vector<std::pair<PageEdge, std::size_t>> places;
  for (PageEdge side : {PageEdge::top, PageEdge::bottom}) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (heads[i] && edges[i] == side) found.push_back(i);
    }
    sort_by_height(lines, found);
    for (std::size_t begin = 0; begin < found.size();) {
      const std::size_t end = same_height_run(lines, found, begin);
      std::set<std::uint32_t> pages;
      for (std::size_t k = begin; k < end; ++k) pages.insert(lines[found[k]].page);
      if (pages.size() >= kRepeats && 4 * pages.size() >= last_page) {
        places.emplace_back(side, found[begin + (end - begin) / 2]);
      }
      begin = end;
    }
  }
  return places;
}

// What the text of a line at the page edge says: a page number alone, the page numbers its
// first and last words show (as offsets from the page's number), its key as a head.
struct EdgeText {
  std::optional<std::uint32_t> number;
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  std::string key;    // only without a number
  std::string label;  // two_part_label
};

// A head in two parts names the chapter at one side and the section at the other: its chapter
// part opens with the chapter's label ("ГЛАВА 3.", "CHAPTER 3.", "第3章"), and the two parts
// stand apart by a wide gap, or the section's number follows, led by the chapter's ("3.12").
// The label is up to two words of letters and a number ("3", "3." or "3:"), or one word with
// the number inside ("第3章"). Its key, the number as "#", for such a line; empty for others.
constexpr std::size_t kLabelLetterWords = 2;

bool is_number_char(char32_t c) {
  return is_ascii_digit(c) || (c >= 0x80 && is_numeric(c));
}

bool all_letters(std::u32string_view text) {
  return std::ranges::all_of(text, [](char32_t c) { return is_letter(c) && !is_number_char(c); });
}

// Letters, with a full stop or a colon after them at most.
bool is_label_word(std::u32string_view word) {
  if (!word.empty() && (word.back() == U'.' || word.back() == U':')) word.remove_suffix(1);
  return !word.empty() && all_letters(word);
}

std::string two_part_label(const std::vector<std::u32string_view>& words, bool spread) {
  std::size_t w = 0;
  while (w < words.size() && w < kLabelLetterWords && is_label_word(words[w])) ++w;
  if (w == words.size()) return {};
  const std::u32string_view word = words[w];
  const auto digits = std::ranges::find_if(word, is_number_char);
  const auto digits_end = std::find_if_not(digits, word.end(), is_number_char);
  const std::u32string_view before(word.begin(), digits);
  const std::u32string_view number(digits, digits_end);
  const std::u32string_view after(digits_end, word.end());
  const bool label =
      w > 0 ? before.empty() && !number.empty() && (after.empty() || after == U"." || after == U":")
            : !before.empty() && !number.empty() && !after.empty() && all_letters(before) &&
                  all_letters(after);
  if (!label) return {};
  if (!spread) {
    // The chapter's number, then a full stop and the section's.
    std::u32string lead(number);
    lead += U'.';
    const bool section = std::any_of(words.begin() + static_cast<std::ptrdiff_t>(w) + 1,
                                     words.end(), [&](std::u32string_view later) {
                                       return later.size() > lead.size() &&
                                              later.starts_with(lead) &&
                                              is_number_char(later[lead.size()]);
                                     });
    if (!section) return {};
  }
  std::u32string key;
  for (std::size_t k = 0; k < w; ++k) key += lower(words[k]) + U' ';
  key += lower(before) + U'#' + lower(after);
  return to_utf8(key);
}

}  // namespace

namespace {

// The value of at most 4 ASCII digits; nothing for anything else.
std::optional<std::uint32_t> digits_value(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// parse_page_number of ASCII text, on its bytes: each is a character of its own, lower-cases on
// its own, and none starts a Cyrillic prefix.
std::optional<std::uint32_t> ascii_page_number(std::string_view t) {
  const auto frame = [](char c) { return c == '-' || is_white(static_cast<unsigned char>(c)); };
  while (!t.empty() && frame(t.front())) t.remove_prefix(1);
  while (!t.empty() && frame(t.back())) t.remove_suffix(1);
  const auto starts_with = [&](std::string_view prefix) {
    if (t.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = t[i] >= 'A' && t[i] <= 'Z' ? static_cast<char>(t[i] - 'A' + 'a') : t[i];
      if (c != prefix[i]) return false;
    }
    return true;
  };
  for (std::string_view prefix : {std::string_view("page"), std::string_view("p.")}) {
    if (starts_with(prefix)) {
      t.remove_prefix(prefix.size());
      while (!t.empty() && is_white(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
      while (!t.empty() && is_white(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
      break;
    }
  }
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  return digits_value(t);
}

}  // namespace

std::optional<std::uint32_t> parse_page_number(std::string_view text) {
  if (std::ranges::all_of(text, [](unsigned char b) { return b < 0x80; })) {
    return ascii_page_number(text);
  }
  const std::u32string chars = to_chars(text);
  std::u32string_view t(chars);
  while (!t.empty() && is_number_frame(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_number_frame(t.back())) t.remove_suffix(1);

  // Only digits survive below, and they lower-case to themselves, so the lower-cased form can
  // stand for t from here on.
  std::u32string lowered = lower(t);
  std::u32string_view rest(lowered);
  // "стp." is the Cyrillic word typed with a Latin p, common in converted documents.
  static constexpr std::array<std::u32string_view, 5> kPrefixes = {U"стр.", U"стp.", U"с.", U"page",
                                                                   U"p."};
  for (std::u32string_view prefix : kPrefixes) {
    if (rest.starts_with(prefix)) {
      rest = trim(rest.substr(prefix.size()));
      break;
    }
  }
  while (!rest.empty() && rest.back() == U'.') rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (char32_t c : rest) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - U'0');
  }
  return value;
}

std::string running_header_key(std::string_view text) {
  std::u32string lowered = lower(to_chars(text));
  for (char32_t& c : lowered) {
    if (is_ascii_digit(c)) c = U'#';
  }
  std::u32string key;
  for (std::u32string_view word : split_words(lowered)) {
    if (!key.empty()) key += U' ';
    key += word;
  }
  return to_utf8(key);
}

PageNumbering find_page_numbers(const std::vector<PdfLine>& lines,
                                const std::map<std::uint32_t, double>& page_heights) {
  PageNumbering result;
  result.in_margin.assign(lines.size(), false);
  result.edge.assign(lines.size(), PageEdge::none);
  std::map<std::int64_t, std::uint32_t> offset_votes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PdfLine& line = lines[i];
    if (is_blank_text(line.text)) continue;
    const auto height = page_heights.find(line.page);
    const double h = height == page_heights.end() ? kDefaultPageHeight : height->second;
    if (line.y < kTopZone * h) {
      result.in_margin[i] = true;  // numbers in the top zone do not vote
      result.edge[i] = PageEdge::top;
    } else if (line.y > kBottomZone * h) {
      result.in_margin[i] = true;
      result.edge[i] = PageEdge::bottom;
      if (const auto n = parse_page_number(line.text)) {
        ++offset_votes[static_cast<std::int64_t>(*n) - static_cast<std::int64_t>(line.page)];
      }
    }
  }
  // Most votes wins; the map runs in ascending order, so a tie keeps the smallest offset.
  std::uint32_t best_votes = 0;
  for (const auto& [offset, votes] : offset_votes) {
    if (votes > best_votes) {
      best_votes = votes;
      result.page_number_offset = offset;
    }
  }
  if (best_votes < 2) result.page_number_offset = 0;
  mark_apart_lines(lines, result.edge);
  return result;
}

void find_running_headers(std::vector<PdfLine>& lines, const PageNumbering& numbering,
                          std::uint32_t last_page, unsigned threads) {
  const auto edge = [&](std::size_t i) {
    return i < numbering.edge.size() ? numbering.edge[i] : PageEdge::none;
  };
  const auto fixed = [&](std::size_t i) {
    return i < numbering.in_margin.size() && numbering.in_margin[i];
  };
  std::vector<std::optional<std::uint32_t>> numbers(lines.size());
  std::vector<std::string> keys(lines.size());
  std::map<std::string, std::set<std::uint32_t>> pages_by_key;
  std::map<std::pair<PageEdge, std::string>, std::vector<std::size_t>> heads;
  // Lines whose first or last word is a page number, by edge and printed-number offset (left
  // pages often print it first, right pages last).
  std::map<std::pair<PageEdge, std::int64_t>, std::vector<std::size_t>> numbered;
  // Heads in two parts by edge and label: the section part changes every page or two, the
  // chapter part with each chapter, the label's shape never.
  std::map<std::pair<PageEdge, std::string>, std::vector<std::size_t>> labelled;
  const auto offset = [&](std::size_t i, std::u32string_view word) -> std::optional<std::int64_t> {
    if (const auto n = page_number_word(word))
      return std::int64_t{*n} - std::int64_t{lines[i].page};
    return std::nullopt;
  };
  std::vector<bool> remove(lines.size(), false);
  // What each edge line's text says, read side by side: each line's reading is its own.
  std::vector<std::size_t> at_edge;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (edge(i) != PageEdge::none) at_edge.push_back(i);
  }
  std::vector<EdgeText> texts(at_edge.size());
  const std::size_t parts = part_count(at_edge.size(), threads, kMinItemsPerThread);
  for_each_part(at_edge.size(), parts, [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t i = at_edge[k];
      EdgeText& text = texts[k];
      text.number = parse_page_number(lines[i].text);
      const std::u32string chars = to_chars(lines[i].text);
      const std::vector<std::u32string_view> words = split_words(chars);
      if (!words.empty()) {
        text.first = offset(i, words.front());
        text.last = offset(i, words.back());
      }
      if (!text.number) {
        text.key = running_header_key(lines[i].text);
        text.label = two_part_label(words, lines[i].spread);
      }
    }
  });
  for (std::size_t k = 0; k < at_edge.size(); ++k) {
    const std::size_t i = at_edge[k];
    EdgeText& text = texts[k];
    numbers[i] = text.number;
    if (text.first) numbered[{edge(i), *text.first}].push_back(i);
    if (text.last && text.last != text.first) numbered[{edge(i), *text.last}].push_back(i);
    if (numbers[i]) {
      // A number below the fixed zones is kept unless it stands beside a removed head.
      remove[i] = fixed(i);
      continue;
    }
    if (!text.label.empty()) labelled[{edge(i), std::move(text.label)}].push_back(i);
    keys[i] = std::move(text.key);
    pages_by_key[keys[i]].insert(lines[i].page);
    heads[{edge(i), keys[i]}].push_back(i);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (edge(i) == PageEdge::none || numbers[i]) continue;
    const std::uint64_t n = pages_by_key[keys[i]].size();
    if (n >= 3 && 4 * n >= last_page) remove[i] = true;
  }
  for (auto& [key, group] : heads) mark_nearby_repeats(lines, group, remove);
  for (auto& [key, group] : numbered) mark_numbered_heads(lines, group, numbers, last_page, remove);
  for (auto& [key, group] : labelled) mark_numbered_heads(lines, group, numbers, last_page, remove);
  // Where running heads stand on many pages, a text there on two pages close together is the
  // head of a short chapter. Heads are the lines removed so far and those pairs.
  std::vector<bool> paired(lines.size(), false);
  for (auto& [key, group] : heads) mark_nearby_repeats(lines, group, paired, 2);
  std::vector<PageEdge> edges(lines.size());
  std::vector<bool> head_lines(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    edges[i] = edge(i);
    head_lines[i] = !numbers[i] && (remove[i] || paired[i]);
  }
  const auto places = head_places(lines, edges, head_lines, last_page);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!paired[i] || remove[i]) continue;
    remove[i] = std::ranges::any_of(places, [&](const auto& place) {
      return place.first == edges[i] && same_height(lines[place.second], lines[i]);
    });
  }
  // The page number printed beside a removed head, on its baseline, goes with it.
  std::map<std::uint32_t, std::vector<std::size_t>> removed_heads;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (remove[i] && !numbers[i]) removed_heads[lines[i].page].push_back(i);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!numbers[i] || remove[i]) continue;
    const auto page = removed_heads.find(lines[i].page);
    if (page == removed_heads.end()) continue;
    remove[i] = std::ranges::any_of(
        page->second, [&](std::size_t head) { return same_height(lines[head], lines[i]); });
  }

  // In place: a second list of a long book's lines is megabytes of fresh pages.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (remove[i]) continue;
    if (kept != i) lines[kept] = std::move(lines[i]);
    ++kept;
  }
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
}

}  // namespace zelt::pdf
