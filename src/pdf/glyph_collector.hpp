#pragma once
// Positioned glyphs of horizontal text, gathered page by page while a PDF is interpreted, and
// the text lines rebuilt from their geometry alone.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/layout_input.hpp"

namespace zelt::pdf {

// One accepted glyph. Coordinates are default user space with y measured down from the top
// of the page; x is always finite, y may be infinite or NaN.
struct PdfGlyph {
  std::uint32_t page = 0;
  std::string text;  // as decoded: may be empty, a space, or several characters (ligatures)
  double x = 0;
  double y = 0;
  double size = 0;         // finite, at least kMinGlyphSize
  double advance = 0;      // width x size
  std::uint32_t face = 0;  // the font's face (face_key of its name), 0 when unknown
};

// The six numbers of a text rendering matrix without the font size: glyph space to the page's
// default user space, horizontal scaling and rise applied.
struct TextMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

inline constexpr double kMinGlyphSize = 0.5;
inline constexpr double kLineTolerance = 0.8;  // share of the larger glyph size
inline constexpr double kSpaceGap = 0.15;      // share of the following glyph's size
inline constexpr double kCellGap = 2.0;        // the same, for a gap wider than any word space
inline constexpr double kBlankLineSize = 12.0;

// The output device the interpreter reports to; one per document (or per page range when pages
// are read in parallel, merged afterwards with merge_collectors).
struct GlyphCollector {
  std::vector<PdfGlyph> glyphs;  // in the order the interpreter showed them
  double page_height = 0;
  std::map<std::uint32_t, std::pair<double, double>> page_sizes;  // page -> (width, height)
  std::uint32_t page = 0;
  // Pages read only in part, ascending: the library met damage in them (content it could not
  // decode or interpret) and went on with what it could draw.
  std::vector<std::uint32_t> partial_pages;

  // Media box corners as the document gives them; no test of their order.
  void start_page(std::uint32_t number, double llx, double lly, double urx, double ury);

  // Glyphs before this index take no marks: the start of an open marked span (begin_span).
  std::size_t mark_floor = 0;
  // Marks (or letters set without an advance, or a non-joiner) that joined a glyph and may be
  // the next letter's, where right-to-left text is shown in the order of display: the glyph,
  // bytes at the end of its text, their x, and its advance before them. Only marks shown on
  // their own follow that glyph until the next letter.
  struct LooseMarks {
    std::size_t glyph = 0;
    std::size_t bytes = 0;
    double x = 0;
    double advance_before = 0;
  };
  LooseMarks loose;
  LooseMarks loose_before_span;  // the next letter may be a span's
  // The last glyph that took marks shown before it: its text shows a letter's marks first.
  std::size_t took_marks_before = static_cast<std::size_t>(-1);
  // Whether the last glyph takes no room of its own, once known: a letter may take any number
  // of marks, and its text is not read again for each.
  bool last_room_known = false;
  bool last_no_room = false;

  // Keeps the glyph unless its baseline is closer to vertical than horizontal, its width or
  // position is not finite, or its size is not finite or below kMinGlyphSize. Never fails.
  // A glyph that takes no room of its own (combining marks: a vowel or tone mark set above or
  // below its letter; a zero-width non-joiner; a letter set without an advance, as a Khmer
  // subscript or the alef of a lam-alef) joins the text of the letter it stands over: the glyph
  // shown just before it, or, in right-to-left text shown in the order of display (each letter
  // right of the one before), the next one. A cluster is read in the order it is shown.
  void record_glyph(const TextMatrix& m, double width, double font_size, std::string_view text,
                    std::uint32_t face = 0);

  // A marked span whose glyphs stand for a text of their own (a PDF's ActualText: a cluster of
  // letters whose glyphs are shown in another order than they are read, or fewer or more of
  // them). begin_span answers where its glyphs start; end_span makes them one glyph over their
  // width, in the first one's face, with `text`; marks alone then join their letter as shown
  // marks do. Glyphs of more than one line, a span without glyphs and one whose text is empty
  // (what is shown is no text: a listing's line numbers) stay as they were shown.
  std::size_t begin_span();
  void end_span(std::size_t first, std::string_view text);
};

// A font's face by its name less any subset tag ("ABCDEF+CMBX10" and "CMBX10" alike): never 0,
// so 0 can stand for a face not known. Inline: the PDF module works it out with a copy of its own.
inline std::uint32_t face_key(std::string_view font_name) {
  bool tagged = font_name.size() > 7 && font_name[6] == '+';  // six capitals and a plus sign
  for (std::size_t i = 0; tagged && i < 6; ++i) tagged = font_name[i] >= 'A' && font_name[i] <= 'Z';
  if (tagged) font_name.remove_prefix(7);
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : font_name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h == 0 ? 1 : h;
}

// True when the text holds nothing but white space (or nothing at all).
bool is_blank_text(std::string_view text);

// One page's glyphs sorted by y, then x, and grouped into rows: a glyph joins the row started
// last when its y is within kLineTolerance of the larger size from the row's first glyph.
// Glyphs whose y is not a number follow, each a row of its own.
std::vector<std::vector<const PdfGlyph*>> group_rows(std::vector<const PdfGlyph*> glyphs);

// Appends `part` (a later range of pages) to `into`.
void merge_collectors(GlyphCollector& into, GlyphCollector&& part);

// Rebuilds each page's lines: pages ascending, lines in the order they were started, except on
// a page set in two columns, which is read column by column (see read_columns).
std::vector<PdfLine> build_lines(const std::vector<PdfGlyph>& glyphs);

}  // namespace zelt::pdf
