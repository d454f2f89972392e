#include "pdf/glyph_collector.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <unicode/uchar.h>

#include "pdf/line_direction.hpp"
#include "pdf/line_traits.hpp"
#include "pdf/page_columns.hpp"
#include "pdf/reading_order.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

bool is_blank_text(std::string_view text) {
  // Bytes below 0x80 are characters of their own in any UTF-8, broken or not; only the rest
  // needs decoding. Most glyphs are one ASCII letter.
  std::size_t pos = 0;
  for (; pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80; ++pos) {
    const char b = text[pos];
    if (b != ' ' && (b < '\t' || b > '\r')) return false;  // ASCII white space, without a call
  }
  while (pos < text.size()) {
    if (!is_white_space(next_code_point(text, pos))) return false;
  }
  return true;
}

namespace {

// Symbol fonts put their bullets in the Private Use Area; readers expect a real bullet.
std::string replace_private_use(std::string_view text) {
  // Only the lead bytes 0xEE and 0xEF start a character of the Private Use Area.
  if (text.find_first_of("\xEE\xEF") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = next_code_point(text, pos);
    if (c >= 0xE000 && c <= 0xF8FF) {
      append_utf8(out, 0x2022);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// Nothing but combining marks that take no room of their own (general categories Mn and Me), or
// a zero-width non-joiner: it keeps two letters of a word apart (Persian "می" and "کند"), and
// LibreOffice draws it as a space pulled back by a kern.
bool only_marks(std::string_view text) {
  // The first such mark is U+0300, whose first byte is 0xCC.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0xCC) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (!is_nonspacing_mark(c) && c != U'\u200C') return false;
  }
  return true;
}

constexpr double kNoAdvance = 0.01;    // share of the size: no advance
constexpr double kHangingMark = 0.25;  // share of the size, past the letter's end

// A letter is set without an advance where a font draws it over or under another one: a Khmer
// subscript consonant under its consonant, the alef that Noto Naskh draws over a lam as
// lam-alef. Only scripts from Hebrew on stack their letters so; a Latin, Greek or Cyrillic glyph
// without an advance is a drawing that a font files under a letter (an arrow's tip, a dot).
bool letter_without_advance(const PdfGlyph& g) {
  if (!(g.advance <= kNoAdvance * g.size)) return false;
  for (std::size_t pos = 0; pos < g.text.size();) {
    const char32_t c = next_code_point(g.text, pos);
    if (c >= 0x0590 && is_alphabetic(c)) return true;
  }
  return false;
}

// A glyph that takes no room of its own belongs to the cluster of the letter it stands over.
bool takes_no_room(const PdfGlyph& g) {
  // Most glyphs are a letter of the first Unicode blocks, which holds no mark, with an advance.
  const bool ordinary = !g.text.empty() && static_cast<unsigned char>(g.text[0]) < 0xCC;
  if (ordinary && g.advance > kNoAdvance * g.size) return false;
  return only_marks(g.text) || letter_without_advance(g);
}

// The mark stands within the glyph's width (or a word space's share beyond either edge, where
// fonts hang marks of a letter without room for them), on its line.
bool within_reach(const PdfGlyph& mark, const PdfGlyph& glyph) {
  const double slack = kSpaceGap * glyph.size;
  return mark.page == glyph.page && mark.x >= glyph.x - slack &&
         mark.x <= glyph.x + glyph.advance + slack &&
         std::abs(mark.y - glyph.y) <= kLineTolerance * std::max(mark.size, glyph.size);
}

// The mark stands over the letter, no word space.
bool stands_over(const PdfGlyph& mark, const PdfGlyph& letter) {
  return !is_blank_text(letter.text) && within_reach(mark, letter);
}

// Some producers give a cluster's text to one of its glyphs and none to the others: WeasyPrint
// to the last one, drawn without an advance over the end of the first (Khmer លើ, Burmese ရီ).
// Text shown in reading order has a cluster's glyphs one after the other, so letters drawn so
// are the cluster of the glyph without text they stand over, not marks shown before the next
// letter. Right-to-left text may be shown in the order of display, and marks alone may be
// either glyph's: there the text says nothing of it.
bool completes_textless_glyph(const PdfGlyph& glyph, const PdfGlyph& last) {
  return last.text.empty() && !only_marks(glyph.text) && letter_without_advance(glyph) &&
         !holds_right_to_left(glyph.text) && within_reach(glyph, last);
}

// Text shown in reading order (each letter right of the one before in left-to-right text, left
// of it in right-to-left text) has a letter's marks after it, also those a font hangs up to a
// quarter em past the letter's end, over the next letter where the two touch (a holam at the top
// left of a lamed, a Burmese anusvara past a medial ya). Right-to-left text shown in the order of
// display (the next letter right of a right-to-left one, or a right-to-left letter after any) has
// them before their letter, and a mathematical accent is drawn before its letter: those are the
// next letter's when they stand over it.
bool follows_its_letter(const PdfGlyph& letter, const PdfGlyph& mark, const PdfGlyph& next) {
  if (is_blank_text(next.text) || letter.page != next.page) return false;
  const double slack = kSpaceGap * letter.size;
  const double hang = kHangingMark * letter.size - slack;  // beyond the slack stands_over allows
  PdfGlyph reach = letter;
  if (next.x < letter.x) {
    if (!(next.x + next.advance >= letter.x - slack) || !holds_right_to_left(letter.text))
      return false;
    reach.x -= hang;
  } else if (!(next.x <= letter.x + letter.advance + slack) || holds_right_to_left(next.text) ||
             holds_right_to_left(letter.text)) {
    return false;
  }
  reach.advance += hang;
  return stands_over(mark, reach);
}

// The same text shown again at (almost) the same place.
bool is_overprint(const PdfGlyph& a, const PdfGlyph& b) {
  const double near = 0.1 * std::max(a.size, b.size);
  return a.text == b.text && !a.text.empty() && std::abs(a.x - b.x) <= near &&
         std::abs(a.y - b.y) <= near;
}

// Ideographs, kana and Hangul (East Asian wide and fullwidth characters) advance one em in
// every face that sets them, proportional or not.
bool sets_one_em(std::string_view text) {
  // U+1100, where the first such characters stand, is the first with the lead byte 0xE1.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0xE1) return false;
  std::size_t pos = 0;
  const char32_t c = next_code_point(text, pos);
  const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// Whether the line's glyphs (those `counted` takes) all advance by one width for their size (a
// typewriter font). At least 3 glyphs of 2 or more texts: a letter repeated says nothing. A face
// that sets ideographs or kana is no typewriter face: their equal advances say nothing of it.
template <class Counted>
bool equal_advances(const std::vector<const PdfGlyph*>& glyphs, Counted counted) {
  constexpr std::size_t kFewestGlyphs = 3;
  constexpr double kSameWidth = 0.01;  // share of the width
  const PdfGlyph* first = nullptr;
  double width = 0;
  std::size_t count = 0;
  bool varied = false;
  for (const PdfGlyph* g : glyphs) {
    if (is_blank_text(g->text) || !counted(*g)) continue;
    if (sets_one_em(g->text)) return false;
    const double w = g->advance / g->size;
    if (first == nullptr) {
      first = g;
      width = w;
    } else if (!(std::abs(w - width) <= kSameWidth * width)) {
      return false;
    }
    varied = varied || g->text != first->text;
    ++count;
  }
  return count >= kFewestGlyphs && varied && width > 0;
}

// How many inked glyphs each face set in a line; a line holds few faces.
struct FaceCounts {
  std::vector<std::pair<std::uint32_t, std::size_t>> counts;

  void add(std::uint32_t face) {
    const auto it = std::ranges::find(counts, face, &std::pair<std::uint32_t, std::size_t>::first);
    if (it == counts.end()) {
      counts.emplace_back(face, 1);
    } else {
      ++it->second;
    }
  }
  // The face of most glyphs (the first of equals), 0 for none.
  std::uint32_t most() const {
    const auto it =
        std::ranges::max_element(counts, {}, &std::pair<std::uint32_t, std::size_t>::second);
    return it == counts.end() ? 0 : it->first;
  }
};

// Calls `visit(glyph, previous, space)` for each glyph of a line in x order that is not an
// overprint of the one before; `space` when a word space stands between them.
template <class Visit>
void shown_glyphs(const std::vector<const PdfGlyph*>& glyphs, Visit visit) {
  const PdfGlyph* previous = nullptr;
  for (const PdfGlyph* g : glyphs) {
    // A glyph with neither text nor an advance drawn back over a letter (a part of a cluster
    // whose text another glyph carries) shows nothing and opens no gap after that letter. After
    // a right-to-left letter it may be the next letter's, shown in the order of display.
    if (previous && g->text.empty() && !(g->advance > kNoAdvance * g->size) &&
        g->x <= previous->x + previous->advance && !previous->text.empty() &&
        !only_marks(previous->text) && !holds_right_to_left(previous->text)) {
      continue;
    }
    // Some producers fake bold type by showing each glyph twice, a hair apart; the copy would
    // double every letter ("SSAAMMPPLLEE").
    if (previous && is_overprint(*previous, *g)) continue;
    visit(*g, previous, previous && g->x > previous->x + previous->advance + kSpaceGap * g->size);
    previous = g;
  }
}

// Of a line in x order that holds right-to-left letters: what it shows, kept to be read again
// once its paragraph's direction is known, and its text read in the direction its letters give.
void keep_shown(const std::vector<const PdfGlyph*>& glyphs, PdfLine& line) {
  PdfShownLine shown;
  shown.text.reserve(line.text.size());
  shown.ends.reserve(glyphs.size() * 2);
  shown_glyphs(glyphs, [&](const PdfGlyph& g, const PdfGlyph*, bool space) {
    if (space) {
      shown.text += ' ';
      shown.ends.push_back(static_cast<std::uint32_t>(shown.text.size()));
    }
    shown.text += g.text;
    shown.ends.push_back(static_cast<std::uint32_t>(shown.text.size()));
  });
  shown.text = replace_private_use(shown.text);  // the same length: the ends stay
  read_shown_line(line, std::move(shown));
}

PdfLine make_line(std::vector<const PdfGlyph*>& glyphs, std::uint32_t page) {
  // Rows usually come sorted already (read_columns sorts them); sorting again changes nothing
  // but costs a buffer per line.
  const auto by_x = [](const PdfGlyph* l, const PdfGlyph* r) { return l->x < r->x; };
  if (!std::is_sorted(glyphs.begin(), glyphs.end(), by_x)) {
    std::stable_sort(glyphs.begin(), glyphs.end(), by_x);
  }
  PdfLine line;
  line.page = page;
  line.y = glyphs.front()->y;
  line.x_left = glyphs.front()->x;  // x is finite, so the first in x order is the smallest
  bool any_ink = false;
  FaceCounts faces;
  shown_glyphs(glyphs, [&](const PdfGlyph& g, const PdfGlyph* previous, bool space) {
    if (space) {
      line.text += ' ';
      line.spread = line.spread || g.x > previous->x + previous->advance + kCellGap * g.size;
    }
    line.text += g.text;
    if (is_blank_text(g.text)) return;
    faces.add(g.face);
    double right = g.x + g.advance;
    line.x_right = any_ink ? std::max(line.x_right, right) : right;
    line.size = any_ink ? std::max(line.size, g.size) : g.size;
    any_ink = true;
  });
  if (!any_ink) {
    line.x_right = std::max(line.x_left, 0.0);
    line.size = kBlankLineSize;
  }
  if (any_ink && holds_right_to_left(line.text)) {
    keep_shown(glyphs, line);
  } else {
    line.text = is_blank_text(line.text) ? std::string() : replace_private_use(line.text);
  }
  line.monospaced = any_ink && equal_advances(glyphs, [](const PdfGlyph&) { return true; });
  line.face = faces.most();
  // A code line's number is often set in another face than the code beside it; a line of one
  // face says no more than `monospaced` does.
  line.face_monospaced =
      line.monospaced ||
      (line.face != 0 && faces.counts.size() > 1 &&
       equal_advances(glyphs, [&](const PdfGlyph& g) { return g.face == line.face; }));
  line.traits = line_traits(line.text);
  return line;
}

void build_page_lines(std::vector<const PdfGlyph*>& glyphs, std::uint32_t page,
                      std::vector<PdfLine>& out) {
  for (ColumnPiece& piece : read_columns(group_rows(std::move(glyphs)))) {
    out.push_back(make_line(piece.glyphs, page));
    out.back().column = piece.column;
  }
}

// Within half an em of the letter, on its line.
bool is_near(const PdfGlyph& mark, const PdfGlyph& letter) {
  constexpr double kNear = 0.5;  // share of the size
  PdfGlyph reach = letter;
  const double widen = (kNear - kSpaceGap) * letter.size;  // beyond the slack of stands_over
  reach.x -= widen;
  reach.advance += 2 * widen;
  return stands_over(mark, reach);
}

bool last_takes_no_room(GlyphCollector& c) {
  if (!c.last_room_known) c.last_no_room = takes_no_room(c.glyphs.back());
  c.last_room_known = true;
  return c.last_no_room;
}

// Right-to-left text shown in the order of display has a letter's marks before it, after the
// letter to its left: the loose marks of that letter are this one's where they stand over it, or
// hang past its end (its left edge) by as much as fonts hang them, over the letter before where
// the two touch (no word space between them). Marks at or past that letter's own end (its origin)
// stay its own, unless it took marks shown before it: then the text shows marks first.
bool claim_loose_marks(GlyphCollector& c, PdfGlyph& glyph) {
  if (c.loose.bytes == 0) return false;
  PdfGlyph& owner = c.glyphs[c.loose.glyph];
  if (!(glyph.x > owner.x) || !holds_right_to_left(glyph.text)) return false;
  const double slack = kSpaceGap * glyph.size;
  PdfGlyph marks = glyph;
  marks.x = c.loose.x;
  PdfGlyph reach = glyph;
  if (glyph.x <= owner.x + c.loose.advance_before + slack &&
      (c.loose.x > owner.x || c.took_marks_before == c.loose.glyph)) {
    const double hang = kHangingMark * glyph.size - slack;  // beyond the slack of stands_over
    reach.x -= hang;
    reach.advance += hang;
  }
  if (!stands_over(marks, reach)) return false;
  glyph.text.append(owner.text, owner.text.size() - c.loose.bytes);
  owner.text.resize(owner.text.size() - c.loose.bytes);
  owner.advance = c.loose.advance_before;
  c.loose.bytes = 0;
  return true;
}

// Appends the glyph, or joins it to the glyph shown before it when the two are one cluster.
// `follows` says that the glyph continues the cluster of the one before if on its line and near
// it, wherever the font sets it.
void place(GlyphCollector& c, PdfGlyph&& glyph, bool follows = false) {
  std::vector<PdfGlyph>& glyphs = c.glyphs;
  const bool no_room = takes_no_room(glyph);
  bool marks_before = false;  // the glyph took marks shown before it
  const auto push = [&](PdfGlyph&& g) {
    c.last_no_room = no_room;  // a letter that takes marks before it still takes room
    c.last_room_known = true;
    if (marks_before) c.took_marks_before = glyphs.size();
    glyphs.push_back(std::move(g));
  };
  if (glyphs.size() <= c.mark_floor) {
    c.loose.bytes = 0;
    push(std::move(glyph));
    return;
  }
  PdfGlyph& last = glyphs.back();
  const std::size_t at = glyphs.size() - 1;
  // Shaping engines show a letter's marks after it; right-to-left text shown in the order of
  // display has them before it. Placed by x alone, a mark lands beside its letter, or before
  // the line where it sits a little higher. A mark drawn from a font without one takes room of
  // its own: the letter covers it.
  if (no_room && (stands_over(glyph, last) || (follows && is_near(glyph, last)) ||
                  completes_textless_glyph(glyph, last))) {
    if (c.loose.bytes == 0) c.loose = {at, 0, glyph.x, last.advance};
    if (c.loose.glyph == at) c.loose.bytes += glyph.text.size();
    last.text += glyph.text;
    last.advance = std::max(last.advance, glyph.x + glyph.advance - last.x);
    return;
  }
  if (c.loose.glyph == at) marks_before = claim_loose_marks(c, glyph);
  if (last_takes_no_room(c)) {
    if (glyphs.size() >= c.mark_floor + 2 &&
        follows_its_letter(glyphs[glyphs.size() - 2], last, glyph)) {
      glyphs[glyphs.size() - 2].text += last.text;
      glyphs.pop_back();
      c.loose.bytes = 0;  // marks that follow their letter: the cluster is shown in reading order
    } else if (!is_blank_text(glyph.text)) {
      // The marks shown before the letter, each on its own (two over a letter can stand further
      // apart than one from the other), and those of the letter before them that are loose.
      std::size_t first = glyphs.size();
      while (first > c.mark_floor && stands_over(glyphs[first - 1], glyph) &&
             (first == glyphs.size() || takes_no_room(glyphs[first - 1]))) {
        --first;
      }
      if (first < glyphs.size() && first > 0 && c.loose.glyph == first - 1) {
        claim_loose_marks(c, glyph);
      }
      marks_before = marks_before || first < glyphs.size();
      for (std::size_t i = first; i < glyphs.size(); ++i) {
        glyph.text += glyphs[i].text;
        glyph.advance = std::max(glyph.advance, glyphs[i].x + glyphs[i].advance - glyph.x);
      }
      glyphs.resize(first);
    }
  }
  // A mark shown on its own after loose ones may be the same letter's.
  if (!no_room || c.loose.glyph >= glyphs.size()) c.loose.bytes = 0;
  push(std::move(glyph));
}

}  // namespace

void GlyphCollector::start_page(std::uint32_t number, double llx, double lly, double urx,
                                double ury) {
  page = number;
  mark_floor = 0;
  loose.bytes = 0;
  took_marks_before = static_cast<std::size_t>(-1);
  last_room_known = false;  // the reader may have dropped glyphs of a page it draws again
  page_height = ury - lly;
  page_sizes[number] = {urx - llx, page_height};
}

void GlyphCollector::record_glyph(const TextMatrix& m, double width, double font_size,
                                  std::string_view text, std::uint32_t face) {
  if (std::abs(m.b) > std::abs(m.a)) return;  // closer to vertical than to horizontal
  if (!std::isfinite(width)) return;
  double size = std::sqrt(std::abs((m.a + m.c) * (m.b + m.d))) * font_size;
  if (!std::isfinite(size) || !(size >= kMinGlyphSize)) return;
  if (!std::isfinite(m.e)) return;
  place(*this, PdfGlyph{page, std::string(text), m.e, page_height - m.f, size, width * size, face});
}

std::size_t GlyphCollector::begin_span() {
  mark_floor = glyphs.size();
  loose_before_span = loose;
  loose.bytes = 0;
  return mark_floor;
}

void GlyphCollector::end_span(std::size_t first, std::string_view text) {
  mark_floor = 0;
  loose.bytes = 0;
  if (first >= glyphs.size()) return;
  const PdfGlyph& head = glyphs[first];
  double left = head.x;
  double right = head.x + head.advance;
  double size = head.size;
  for (std::size_t i = first + 1; i < glyphs.size(); ++i) {
    const PdfGlyph& g = glyphs[i];
    // Written so that a y that is not a number keeps the glyphs as they are.
    if (g.page != head.page || !(std::abs(g.y - head.y) <= kLineTolerance * std::max(size, g.size)))
      return;
    left = std::min(left, g.x);
    right = std::max(right, g.x + g.advance);
    size = std::max(size, g.size);
  }
  // An empty text marks what is shown as no text (a listing's line numbers): read as ever.
  if (text.empty()) return;
  PdfGlyph one{head.page, std::string(text), left, head.y, head.size, right - left, head.face};
  glyphs.resize(first);
  last_room_known = false;
  loose = loose_before_span;  // the span's glyphs took none of them
  if (took_marks_before >= first) took_marks_before = static_cast<std::size_t>(-1);
  // Marks of a span of their own are the letter's shown before them: cairo gives one to the
  // marks of a letter that takes two when it draws them in another order than they are written,
  // and a font may set them beside the letter's edge (a dagesh in a yod).
  place(*this, std::move(one), only_marks(text));
}

void merge_collectors(GlyphCollector& into, GlyphCollector&& part) {
  into.glyphs.insert(into.glyphs.end(), std::make_move_iterator(part.glyphs.begin()),
                     std::make_move_iterator(part.glyphs.end()));
  into.last_room_known = false;
  for (auto& [number, size] : part.page_sizes) into.page_sizes[number] = size;
  into.partial_pages.insert(into.partial_pages.end(), part.partial_pages.begin(),
                            part.partial_pages.end());
  if (!part.page_sizes.empty()) {
    into.page = part.page;
    into.page_height = part.page_height;
  }
}

std::vector<std::vector<const PdfGlyph*>> group_rows(std::vector<const PdfGlyph*> glyphs) {
  // A NaN y compares false both ways, which is no strict weak ordering: std::stable_sort would
  // be undefined behaviour. Such glyphs could never join a line anyway, so they are set aside
  // and follow the page's other glyphs, each as a line of its own.
  auto unplaced = std::stable_partition(glyphs.begin(), glyphs.end(),
                                        [](const PdfGlyph* g) { return !std::isnan(g->y); });
  const auto by_y_then_x = [](const PdfGlyph* l, const PdfGlyph* r) {
    if (l->y != r->y) return l->y < r->y;
    return l->x < r->x;
  };
  // Text shown in reading order is often in this order already: a check saves the sort.
  if (!std::is_sorted(glyphs.begin(), unplaced, by_y_then_x)) {
    std::stable_sort(glyphs.begin(), unplaced, by_y_then_x);
  }

  std::vector<std::vector<const PdfGlyph*>> rows;
  double largest = 0;  // largest size in the row started last, blank glyphs included
  for (const PdfGlyph* g : glyphs) {
    if (!rows.empty()) {
      double first_y = rows.back().front()->y;
      // Written so that NaN (also inf - inf) fails the test and starts a new row.
      if (std::abs(first_y - g->y) <= kLineTolerance * std::max(largest, g->size)) {
        rows.back().push_back(g);
        largest = std::max(largest, g->size);
        continue;
      }
    }
    rows.push_back({g});
    largest = g->size;
  }
  return rows;
}

std::vector<PdfLine> build_lines(const std::vector<PdfGlyph>& glyphs) {
  std::map<std::uint32_t, std::vector<const PdfGlyph*>> pages;
  for (const PdfGlyph& g : glyphs) pages[g.page].push_back(&g);
  std::vector<PdfLine> lines;
  for (auto& [page, list] : pages) build_page_lines(list, page, lines);
  return lines;
}

}  // namespace zelt::pdf
