#include "pdf/page_columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "pdf/text_chars.hpp"

namespace zelt::pdf {

namespace {

// A gap between neighbouring glyphs this many glyph sizes wide is far wider than any word space
// (LaTeX leaves one size between its columns, groff three).
constexpr double kGutterGap = 0.8;
// Each column holds at least kColumnLines lines (a chapter's last page may leave little in the
// right one), that many rows hold a line of each, and both columns together hold kPageLines.
// Each is at least kColumnWidth of the width of the page's text, and at least half of its lines
// fill kFullLine of its width and hold kLineLetters letters: body text, not the cells of a
// table, a list of terms, the leaders and page numbers of a contents list or a drawing in
// characters.
constexpr std::size_t kColumnLines = 3;
constexpr std::size_t kPageLines = 12;
constexpr double kColumnWidth = 0.35;
constexpr double kFullLine = 0.6;
constexpr std::size_t kLineLetters = 20;
// Beside a column of code, a list or short lines only the gutter itself tells two columns from
// a table: it stands within kOffMiddle of the text's width from its middle and is at most
// kGutterShare of the left column wide; nothing crosses it where both columns hold lines, over
// kClearHeight of the page's text or more; each column holds kBesideLines lines; and the left
// column is body text, or each holds kProseLines lines of it (a table's first column holds
// terms, names or numbers), and at most kGappedShare of its lines have a wide gap of their own
// (a table of more than two columns has gutters on both sides).
constexpr double kOffMiddle = 0.1;
constexpr double kClearHeight = 0.6;
constexpr std::size_t kBesideLines = 6;
constexpr std::size_t kProseLines = 5;
constexpr double kProseLetters = 0.8;  // of a line's glyphs
constexpr double kGappedShare = 0.25;
constexpr double kGutterShare = 0.2;  // of the left column's width: LaTeX's is 4 %, wide ones 10 %

std::size_t letter_count(const PdfGlyph& g) {
  std::size_t n = 0;
  for (unsigned char b : g.text) {
    if (b >= 0x80) {  // decode only text that needs it; most glyphs are one ASCII letter
      n = 0;
      for (char32_t c : to_chars(g.text)) n += is_letter(c) ? 1 : 0;
      return n;
    }
    n += is_letter(b) ? 1 : 0;
  }
  return n;
}

// The glyphs of one row that show ink, in x order, with the right edge of the ink and the
// number of letters up to and with each (counted only once a gutter is to be judged).
struct Ink {
  const PdfGlyph* glyph;
  double right;
  std::size_t letters = 0;
};

std::vector<Ink> row_ink(const std::vector<const PdfGlyph*>& row) {
  std::vector<Ink> ink;
  ink.reserve(row.size());  // grown glyph by glyph it was reallocated many times per row
  for (const PdfGlyph* g : row) {
    if (is_blank_text(g->text)) continue;
    const double right = g->x + g->advance;
    ink.push_back({g, ink.empty() ? right : std::max(ink.back().right, right)});
  }
  return ink;
}

void count_letters(std::vector<std::vector<Ink>>& rows) {
  for (std::vector<Ink>& ink : rows) {
    std::size_t letters = 0;
    for (Ink& i : ink) {
      letters += letter_count(*i.glyph);
      i.letters = letters;
    }
  }
}

// Whether the gap before the row's i-th glyph is wide enough for a gutter.
bool wide_gap(const std::vector<Ink>& ink, std::size_t i) {
  const double size = std::max(ink[i - 1].glyph->size, ink[i].glyph->size);
  return ink[i].glyph->x - ink[i - 1].right >= kGutterGap * size;
}

enum class Side : std::uint8_t { left, right, both, across };

// Where a row's ink lies against the line x = c; `both` when a gap of gutter width holds c.
Side side_of(const std::vector<Ink>& ink, double c) {
  if (ink.back().right <= c) return Side::left;
  if (ink.front().glyph->x >= c) return Side::right;
  for (std::size_t i = 1; i < ink.size(); ++i) {
    const PdfGlyph* g = ink[i].glyph;
    if (g->x < c) continue;
    const double left_edge = ink[i - 1].right;
    const double size = std::max(ink[i - 1].glyph->size, g->size);
    return left_edge <= c && g->x - left_edge >= kGutterGap * size ? Side::both : Side::across;
  }
  return Side::across;
}

// The lines of one column as a gutter would cut them.
struct Column {
  std::size_t lines = 0;
  double left = 0, right = 0;  // the extent of their ink
  struct Piece {
    double width;
    std::size_t letters, glyphs;
  };
  std::vector<Piece> pieces;

  void add(double from, double to, std::size_t letters, std::size_t glyphs) {
    left = lines == 0 ? from : std::min(left, from);
    right = lines == 0 ? to : std::max(right, to);
    pieces.push_back({to - from, letters, glyphs});
    ++lines;
  }

  // Lines that fill the column with letters; `prose` ones are also nearly all letters, not the
  // dot leaders and page numbers of an index or a contents list.
  std::size_t full_lines(bool prose = false) const {
    const double width = right - left;
    return static_cast<std::size_t>(std::ranges::count_if(pieces, [&](const Piece& piece) {
      return piece.width >= kFullLine * width && piece.letters >= kLineLetters &&
             (!prose || static_cast<double>(piece.letters) >=
                            kProseLetters * static_cast<double>(piece.glyphs));
    }));
  }

  bool holds_body_text(double text_width, bool prose = false) const {
    if (lines < kColumnLines || right - left < kColumnWidth * text_width) return false;
    return 2 * full_lines(prose) >= lines;
  }
};

// The heights a set of rows reaches from and to.
struct Span {
  double low = 0, high = 0;
  bool empty = true;

  void add(double y) {
    if (!std::isfinite(y)) return;
    low = empty ? y : std::min(low, y);
    high = empty ? y : std::max(high, y);
    empty = false;
  }
  double height() const { return high - low; }
};

struct Gutter {
  double x = 0;
  std::size_t pieces = 0;  // lines that stand in a column
};

// Whether x = c is a gutter between two columns of body text, and how many lines it divides.
// `first_gaps` holds, per row, where the glyph after its first wide gap starts.
std::optional<Gutter> judge_gutter(const std::vector<std::vector<Ink>>& rows,
                                   const std::vector<double>& first_gaps, double c) {
  Column left, right;
  std::size_t across = 0, side_by_side = 0;
  double text_left = c, text_right = c;
  Span text, left_rows, right_rows;  // the heights all rows and each column's lines reach over
  std::vector<double> across_rows;   // heights of the rows that cross c
  std::size_t left_gapped = 0;       // left lines with a gap of gutter width of their own
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<Ink>& ink = rows[r];
    if (ink.empty()) continue;
    text_left = std::min(text_left, ink.front().glyph->x);
    text_right = std::max(text_right, ink.back().right);
    const double y = ink.front().glyph->y;
    text.add(y);
    const Side side = side_of(ink, c);
    if (side == Side::across) {
      ++across;
      if (std::isfinite(y)) across_rows.push_back(y);
      continue;
    }
    if (side == Side::both) ++side_by_side;
    // The row's ink left of c ends at its last glyph left of c; the rest lies right of it.
    std::size_t split = 0;
    while (split < ink.size() && ink[split].glyph->x < c) ++split;
    const std::size_t left_letters = split == 0 ? 0 : ink[split - 1].letters;
    if (split > 0) {
      left.add(ink.front().glyph->x, ink[split - 1].right, left_letters, split);
      if (first_gaps[r] < c) ++left_gapped;
      left_rows.add(y);
    }
    if (split < ink.size()) {
      right_rows.add(y);
      right.add(ink[split].glyph->x, ink.back().right, ink.back().letters - left_letters,
                ink.size() - split);
    }
  }
  if (side_by_side < kColumnLines || left.lines + right.lines < kPageLines ||
      2 * across > left.lines + right.lines) {
    return std::nullopt;
  }
  const double text_width = text_right - text_left;
  if (left.holds_body_text(text_width) && right.holds_body_text(text_width)) {
    return Gutter{c, left.lines + right.lines};
  }
  // Body text in the left column, or some in each where code or a list shares them.
  const bool prose =
      (left.holds_body_text(text_width, true) ||
       (left.full_lines(true) >= kProseLines && right.full_lines(true) >= kProseLines)) &&
      kGappedShare * static_cast<double>(left.lines) >= left_gapped;
  if (!prose) return std::nullopt;
  // Where both columns hold lines (their baselines need not meet: a list's items are spaced
  // apart) nothing may cross the gutter.
  const Span beside{std::max(left_rows.low, right_rows.low),
                    std::min(left_rows.high, right_rows.high), left_rows.empty || right_rows.empty};
  // Lines of code or a list's items may end well short of their column's right edge: such a
  // column is taken as wide as the left one. A narrow column of prose shows its own width.
  const double page_right = 2 * right.full_lines() < right.lines
                                ? std::max(text_right, right.left + (left.right - left.left))
                                : text_right;
  const bool near_middle =
      std::abs(c - (text_left + page_right) / 2) <= kOffMiddle * (page_right - text_left) &&
      right.left - left.right <= kGutterShare * (left.right - left.left);
  const bool clear = std::ranges::none_of(
      across_rows, [&](double y) { return beside.low < y && y < beside.high; });
  if (!beside.empty && near_middle && clear && beside.height() >= kClearHeight * text.height() &&
      std::min(left.lines, right.lines) >= kBesideLines) {
    return Gutter{c, left.lines + right.lines};
  }
  return std::nullopt;
}

// The gutter that divides the most lines, among the middles of the rows' wide gaps. Only a
// middle that lies in the wide gaps of kColumnLines rows or more is worth judging: in a page of
// one column such gaps are few and scattered.
std::optional<Gutter> find_gutter(std::vector<std::vector<Ink>>& rows) {
  std::vector<std::pair<double, double>> gaps;  // from, to
  std::vector<double> first_gaps(rows.size(), std::numeric_limits<double>::infinity());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<Ink>& ink = rows[r];
    for (std::size_t i = 1; i < ink.size(); ++i) {
      if (!wide_gap(ink, i)) continue;
      gaps.emplace_back(ink[i - 1].right, ink[i].glyph->x);
      first_gaps[r] = std::min(first_gaps[r], ink[i].glyph->x);
    }
  }
  if (gaps.size() < kColumnLines) return std::nullopt;
  std::vector<double> candidates;
  for (const auto& [from, to] : gaps) {
    const double c = (from + to) / 2;
    const auto holding = std::ranges::count_if(
        gaps, [&](const auto& gap) { return gap.first <= c && c <= gap.second; });
    if (static_cast<std::size_t>(holding) >= kColumnLines) candidates.push_back(c);
  }
  if (candidates.empty()) return std::nullopt;
  count_letters(rows);
  std::ranges::sort(candidates);
  std::optional<Gutter> best;
  std::optional<double> last_tried;
  for (double c : candidates) {
    if (last_tried && c - *last_tried < 1.0) continue;  // one trial per point of width
    last_tried = c;
    const auto gutter = judge_gutter(rows, first_gaps, c);
    if (gutter && (!best || gutter->pieces > best->pieces)) best = gutter;
  }
  return best;
}

}  // namespace

std::vector<ColumnPiece> read_columns(std::vector<std::vector<const PdfGlyph*>> rows) {
  const auto by_x = [](const PdfGlyph* l, const PdfGlyph* r) { return l->x < r->x; };
  for (auto& row : rows) {
    if (!std::ranges::is_sorted(row, by_x)) std::ranges::stable_sort(row, by_x);
  }
  std::vector<std::vector<Ink>> ink;
  ink.reserve(rows.size());
  for (const auto& row : rows) ink.push_back(row_ink(row));
  const std::optional<Gutter> gutter = find_gutter(ink);

  std::vector<ColumnPiece> out;
  out.reserve(rows.size());
  if (!gutter) {
    for (auto& row : rows) out.push_back({std::move(row), 0});
    return out;
  }
  // Bands of column lines between the rows that span the gutter. Each column's glyphs are
  // grouped into rows again on their own: beside a large heading in one column, two lines of
  // the other can fall into one row of the page.
  std::vector<const PdfGlyph*> left, right;
  const auto flush = [&] {
    for (auto [glyphs, column] : {std::pair{&left, 1}, std::pair{&right, 2}}) {
      for (auto& row : group_rows(std::move(*glyphs))) {
        out.push_back({std::move(row), static_cast<std::uint8_t>(column)});
      }
      glyphs->clear();
    }
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A row without a finite height (set after the others) stays where it is too.
    const bool across = (!ink[r].empty() && side_of(ink[r], gutter->x) == Side::across) ||
                        !std::isfinite(rows[r].front()->y);
    if (across) {
      flush();
      out.push_back({std::move(rows[r]), 0});
      continue;
    }
    for (const PdfGlyph* g : rows[r]) (g->x < gutter->x ? left : right).push_back(g);
  }
  flush();
  return out;
}

}  // namespace zelt::pdf
