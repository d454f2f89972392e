#include "pdf/page_columns.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "pdf/margin_numbers.hpp"
#include "pdf/reading_order.hpp"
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
// kGutterShare of the left column wide (short lines on the left show nothing of its width: there
// the right column starts no more than kOffMiddle past the middle); nothing crosses it where
// both columns hold lines, over kClearHeight of the page's text or more; each column holds
// kBesideLines lines; one column is body text, or each holds kProseLines lines
// of it (a table's first column holds terms, names or numbers); at most kGappedShare of the body
// text's lines have a wide gap of their own (a table of more than two columns has gutters on
// both sides); and short lines on the left do not stand as a table's terms beside its cells.
constexpr double kOffMiddle = 0.1;
constexpr double kClearHeight = 0.6;
constexpr std::size_t kBesideLines = 6;
constexpr std::size_t kProseLines = 5;
constexpr double kProseLetters = 0.8;  // of a line's glyphs
constexpr double kGappedShare = 0.25;
constexpr double kGutterShare = 0.2;  // of the left column's width: LaTeX's is 4 %, wide ones 10 %
// Columns this close in width, as a share of the wider, are set as wide as each other.
constexpr double kSameWidth = 0.15;
// Baselines this close, as a share of the size, are one: a table's cells open on their row's.
constexpr double kSameBaseline = 0.05;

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
    // Measured by the smaller glyph: a heading in one column may stand on a row of the other.
    const double size = std::min(ink[i - 1].glyph->size, g->size);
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
    std::size_t row;  // the page row it was cut from
    double y, end;    // its baseline and the right end of its ink
    double size;      // of its last glyph
  };
  std::vector<Piece> pieces;

  void add(double from, const Ink& last, std::size_t letters, std::size_t glyphs, std::size_t row) {
    const double to = last.right;
    left = lines == 0 ? from : std::min(left, from);
    right = lines == 0 ? to : std::max(right, to);
    pieces.push_back({to - from, letters, glyphs, row, last.glyph->y, to, last.glyph->size});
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

// Whether at least half of the lines of `list`, a column of short lines, stand as a table's first
// column stands beside its cells: on the baseline of the line of `prose` in their row, or beside
// the first line of a paragraph of `prose` (the column's first, or one below a line that ends
// short of the column's edge). Code or a list beside running text keeps a line pitch of its own.
bool reads_as_table(const Column& list, const Column& prose, std::size_t rows) {
  std::vector<const Column::Piece*> lines;
  lines.reserve(prose.pieces.size());
  for (const Column::Piece& piece : prose.pieces) lines.push_back(&piece);
  std::ranges::stable_sort(lines, [](const Column::Piece* a, const Column::Piece* b) {
    return std::strong_order(a->y, b->y) < 0;
  });
  std::vector<const Column::Piece*> in_row(rows, nullptr);
  std::vector<bool> opens(rows, false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    in_row[lines[i]->row] = lines[i];
    opens[lines[i]->row] = i == 0 || lines[i - 1]->end < prose.right - lines[i - 1]->size;
  }
  const auto beside = std::ranges::count_if(list.pieces, [&](const Column::Piece& piece) {
    const Column::Piece* cell = in_row[piece.row];
    return cell && (opens[piece.row] || std::abs(cell->y - piece.y) <= kSameBaseline * piece.size);
  });
  return 2 * static_cast<std::size_t>(beside) >= list.lines;
}

struct Gutter {
  double x = 0;
  std::size_t pieces = 0;  // lines that stand in a column
};

// Per row, where its wide gaps lie: the glyph after the first one starts at `first_after`, the
// glyph before the last one at `last_before`. A column's line holds a gap of its own when one
// of them falls on its side of the gutter.
struct RowGaps {
  double first_after = std::numeric_limits<double>::infinity();
  double last_before = -std::numeric_limits<double>::infinity();
};

// Columns too short for the rules of a page of columns: a short section set in balanced
// columns, or the last lines of a text that ran on into the next column. Both are as wide as
// each other and hold full lines of prose (a column of one line is as full as it is wide), one
// of them body text, and the gutter between them is narrow and in the middle of the text.
bool short_columns(const Column& left, const Column& right, double text_left, double text_right,
                   double c) {
  const double left_width = left.right - left.left;
  const double right_width = right.right - right.left;
  const double width = text_right - text_left;
  const auto prose = [](const Column& column) {
    return 2 * column.full_lines(true) >= column.lines;
  };
  return std::abs(left_width - right_width) <= kSameWidth * std::max(left_width, right_width) &&
         (left.holds_body_text(width, true) || right.holds_body_text(width, true)) && prose(left) &&
         prose(right) && std::abs(c - (text_left + text_right) / 2) <= kOffMiddle * width &&
         right.left - left.right <= kGutterShare * std::max(left_width, right_width);
}

// Whether x = c is a gutter between two columns of body text, and how many lines it divides;
// `short_only` asks only whether it divides columns too short for the rules of a page of them.
std::optional<Gutter> judge_gutter(const std::vector<std::vector<Ink>>& rows,
                                   const std::vector<RowGaps>& gaps, double c, bool short_only) {
  Column left, right;
  std::size_t across = 0, side_by_side = 0;
  double text_left = c, text_right = c;
  Span text, left_rows, right_rows;  // the heights all rows and each column's lines reach over
  std::vector<double> across_rows;   // heights of the rows that cross c
  // Lines of each column with a gap of gutter width of their own.
  std::size_t left_gapped = 0, right_gapped = 0;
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
      left.add(ink.front().glyph->x, ink[split - 1], left_letters, split, r);
      if (gaps[r].first_after < c) ++left_gapped;
      left_rows.add(y);
    }
    if (split < ink.size()) {
      right_rows.add(y);
      right.add(ink[split].glyph->x, ink.back(), ink.back().letters - left_letters,
                ink.size() - split, r);
      if (gaps[r].last_before >= c) ++right_gapped;
    }
  }
  if (left.lines == 0 || right.lines == 0 || 2 * across > left.lines + right.lines) {
    return std::nullopt;
  }
  const double text_width = text_right - text_left;
  // Where both columns hold lines (their baselines need not meet: a list's items are spaced
  // apart) nothing may cross the gutter.
  const Span beside{std::max(left_rows.low, right_rows.low),
                    std::min(left_rows.high, right_rows.high), left_rows.empty || right_rows.empty};
  const bool clear = std::ranges::none_of(
      across_rows, [&](double y) { return beside.low < y && y < beside.high; });
  if (short_only) {
    // A table's rows hold a gap of gutter width of their own beside the one at c.
    if (clear && left_gapped == 0 && right_gapped == 0 &&
        short_columns(left, right, text_left, text_right, c)) {
      return Gutter{c, left.lines + right.lines};
    }
    return std::nullopt;
  }
  if (side_by_side < kColumnLines || left.lines + right.lines < kPageLines) return std::nullopt;
  if (left.holds_body_text(text_width) && right.holds_body_text(text_width)) {
    return Gutter{c, left.lines + right.lines};
  }
  // Body text in one column, or some in each where code or a list shares them; a column of
  // body text is one column, not the middle of a table of more.
  const auto single = [](const Column& column, std::size_t gapped) {
    return kGappedShare * static_cast<double>(column.lines) >= gapped;
  };
  const bool prose_each =
      left.full_lines(true) >= kProseLines && right.full_lines(true) >= kProseLines;
  const bool prose_left =
      (left.holds_body_text(text_width, true) || prose_each) && single(left, left_gapped);
  const bool prose_right = right.holds_body_text(text_width, true) && single(right, right_gapped);
  if (!prose_left && !prose_right) return std::nullopt;
  if (beside.empty || !clear || beside.height() < kClearHeight * text.height() ||
      std::min(left.lines, right.lines) < kBesideLines) {
    return std::nullopt;
  }
  if (prose_left) {
    // Lines of code or a list's items may end well short of their column's right edge: such a
    // column is taken as wide as the left one. A narrow column of prose shows its own width.
    const double page_right = 2 * right.full_lines() < right.lines
                                  ? std::max(text_right, right.left + (left.right - left.left))
                                  : text_right;
    if (std::abs(c - (text_left + page_right) / 2) <= kOffMiddle * (page_right - text_left) &&
        right.left - left.right <= kGutterShare * (left.right - left.left)) {
      return Gutter{c, left.lines + right.lines};
    }
  }
  // Beside code or a list on the left, whose lines end anywhere short of the gutter, the right
  // column's own edge shows where the gutter ends: just past the middle of the text.
  if (prose_right && !reads_as_table(left, right, rows.size())) {
    const double middle = (text_left + text_right) / 2;
    const double edge = right.left - middle;
    if (edge >= 0 && edge <= kOffMiddle * text_width) return Gutter{c, left.lines + right.lines};
  }
  return std::nullopt;
}

// Whether most letters of the rows that the gutter at `c` divides are right-to-left ones (the
// rows' letters are counted: find_gutter judged the gutter).
bool reads_right_to_left(const std::vector<std::vector<Ink>>& ink, double c) {
  std::size_t right_to_left = 0;
  std::size_t all = 0;
  for (const std::vector<Ink>& row : ink) {
    if (row.empty() || side_of(row, c) == Side::across) continue;
    all += row.back().letters;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (!holds_right_to_left(row[k].glyph->text)) continue;
      right_to_left += row[k].letters - (k > 0 ? row[k - 1].letters : 0);
    }
  }
  return 2 * right_to_left > all;
}

// The gutter that divides the most lines, among the middles of the rows' wide gaps.
std::optional<Gutter> find_gutter(std::vector<std::vector<Ink>>& rows) {
  std::vector<std::pair<double, double>> gaps;  // from, to
  std::vector<RowGaps> row_gaps(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<Ink>& ink = rows[r];
    for (std::size_t i = 1; i < ink.size(); ++i) {
      if (!wide_gap(ink, i)) continue;
      gaps.emplace_back(ink[i - 1].right, ink[i].glyph->x);
      row_gaps[r].first_after = std::min(row_gaps[r].first_after, ink[i].glyph->x);
      row_gaps[r].last_before = std::max(row_gaps[r].last_before, ink[i - 1].glyph->x);
    }
  }
  if (gaps.empty()) return std::nullopt;
  std::vector<double> candidates;
  for (const auto& [from, to] : gaps) {
    const double c = (from + to) / 2;
    const auto holding = std::ranges::count_if(
        gaps, [&](const auto& gap) { return gap.first <= c && c <= gap.second; });
    if (static_cast<std::size_t>(holding) >= kColumnLines) candidates.push_back(c);
  }
  count_letters(rows);
  const auto best_of = [&](std::vector<double>& at, bool short_only) {
    std::ranges::sort(at);
    std::optional<Gutter> best;
    std::optional<double> last_tried;
    for (double c : at) {
      if (last_tried && c - *last_tried < 1.0) continue;  // one trial per point of width
      last_tried = c;
      const auto gutter = judge_gutter(rows, row_gaps, c, short_only);
      if (gutter && (!best || gutter->pieces > best->pieces)) best = gutter;
    }
    return best;
  };
  if (auto best = best_of(candidates, false)) return best;
  // A column of a line or two beside another shows its gutter in those rows only, and a line
  // there may stand off the gutter (a title set in the middle of its column): the gutter may lie
  // anywhere in a wide gap, and lines of prose keep to their column's edge on one side of it.
  candidates.clear();
  for (const auto& [from, to] : gaps) {
    const double step = std::min(1.0, (to - from) / 2);  // a point past the ink
    for (double c : {from + step, (from + to) / 2, to - step}) candidates.push_back(c);
  }
  return best_of(candidates, true);
}

// As a share of the size of the text beside a title: a full-width title stands further from the
// columns above it than a line of them from the next; the columns above it end within a line of
// each other, and those below start on one baseline.
constexpr double kTitleApart = 1.6;
constexpr double kColumnsEnd = 1.5;
constexpr double kColumnsStart = 1.0;
// A title is set larger than the text of the columns below it: a list's label or a paragraph's
// first line beside the other column's paragraph space is not.
constexpr double kTitleSize = 1.15;

// Where a row's ink lies against the gutter, and the baseline and size of its part in each
// column (NaN where it has none).
struct RowParts {
  Side side = Side::across;
  std::array<double, 2> y = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::quiet_NaN()};
  std::array<double, 2> size = {0, 0};
};

RowParts row_parts(const std::vector<Ink>& ink, double c) {
  RowParts parts;
  if (ink.empty() || !std::isfinite(ink.front().glyph->y)) return parts;
  parts.side = side_of(ink, c);
  if (parts.side == Side::across) return parts;
  for (const Ink& i : ink) {
    const std::size_t k = i.glyph->x < c ? 0 : 1;
    if (std::isnan(parts.y[k])) parts.y[k] = i.glyph->y;
    parts.size[k] = std::max(parts.size[k], i.glyph->size);
  }
  return parts;
}

// Per row, whether it stands across both columns: it crosses the gutter, or it is a full-width
// title short enough to stay on one side of it, as sections set in columns one under the other
// show: a row set larger than the text, alone in a gap of the other column, apart from the lines
// of both above it (whose columns end together) or, the first of its band, from those below, and
// above lines of both columns that start on one baseline. Each such row closes a band of columns.
std::vector<bool> band_breaks(const std::vector<std::vector<Ink>>& ink, double c) {
  const std::size_t n = ink.size();
  std::vector<RowParts> parts(n);
  std::vector<bool> breaks(n, false);
  for (std::size_t r = 0; r < n; ++r) {
    parts[r] = row_parts(ink[r], c);
    breaks[r] = parts[r].side == Side::across && !ink[r].empty();
  }
  // The baseline and size of the nearest line of column `k` from row `r` on, upwards or
  // downwards within the band; NaN where there is none.
  const auto nearest = [&](std::size_t r, std::size_t k, bool up) {
    for (std::size_t i = r; up ? i-- > 0 : ++i < n;) {
      if (breaks[i]) break;
      if (!std::isnan(parts[i].y[k])) return std::pair{parts[i].y[k], parts[i].size[k]};
    }
    return std::pair{std::numeric_limits<double>::quiet_NaN(), 0.0};
  };
  for (std::size_t r = 0; r + 1 < n; ++r) {
    if (parts[r].side != Side::left && parts[r].side != Side::right) continue;
    const std::size_t own = parts[r].side == Side::left ? 0 : 1;
    const std::size_t other = 1 - own;
    const double y = parts[r].y[own];
    const auto [own_above, own_above_size] = nearest(r, own, true);
    const auto [other_above, other_above_size] = nearest(r, other, true);
    const auto [own_below, own_below_size] = nearest(r, own, false);
    const auto [other_below, other_below_size] = nearest(r, other, false);
    if (std::isnan(own_below) || std::isnan(other_below)) continue;
    const double below_size = std::max(own_below_size, other_below_size);
    if (parts[r].size[own] < kTitleSize * below_size ||
        std::abs(own_below - other_below) > kColumnsStart * below_size) {
      continue;
    }
    if (std::isnan(own_above) && std::isnan(other_above)) {
      // The first line of its band: set apart from the columns below as a title is, not a
      // column's first line beside the other column's, a little off its baseline.
      breaks[r] = std::min(own_below, other_below) - y >= kTitleApart * below_size;
      continue;
    }
    if (std::isnan(own_above) || std::isnan(other_above)) continue;
    const double size = std::max(own_above_size, other_above_size);
    breaks[r] = y - std::max(own_above, other_above) >= kTitleApart * size &&
                std::abs(own_above - other_above) <= kColumnsEnd * size;
  }
  return breaks;
}

}  // namespace

std::vector<ColumnPiece> read_columns(std::vector<std::vector<const PdfGlyph*>> rows) {
  const auto by_x = [](const PdfGlyph* l, const PdfGlyph* r) { return l->x < r->x; };
  for (auto& row : rows) {
    if (!std::ranges::is_sorted(row, by_x)) std::ranges::stable_sort(row, by_x);
  }
  drop_margin_numbers(rows);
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
  // Bands of column lines between the rows that stand across both columns. Each column's glyphs are
  // grouped into rows again on their own: beside a large heading in one column, two lines of
  // the other can fall into one row of the page. Columns of right-to-left text are read from the
  // right one.
  std::vector<const PdfGlyph*> left, right;
  const bool right_first = reads_right_to_left(ink, gutter->x);
  std::array order = {std::pair{&left, 1}, std::pair{&right, 2}};
  if (right_first) std::swap(order[0], order[1]);
  const auto flush = [&] {
    for (auto [glyphs, column] : order) {
      for (auto& row : group_rows(std::move(*glyphs))) {
        out.push_back({std::move(row), static_cast<std::uint8_t>(column)});
      }
      glyphs->clear();
    }
  };
  const std::vector<bool> breaks = band_breaks(ink, gutter->x);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A row without a finite height (set after the others) stays where it is too.
    if (breaks[r] || !std::isfinite(rows[r].front()->y)) {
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
