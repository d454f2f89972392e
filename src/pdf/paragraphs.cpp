#include "pdf/paragraphs.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

#include "pdf/glyph_collector.hpp"
#include "pdf/line_direction.hpp"
#include "pdf/line_end_hyphens.hpp"
#include "pdf/line_text.hpp"
#include "pdf/line_traits.hpp"
#include "pdf/text_chars.hpp"
#include "pdf/word_breaks.hpp"
#include "util/split_work.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

// The paragraph being built, with its letter counts kept up to date so that judging each new
// line does not rescan the whole paragraph. Joining drops only white space and hyphens, so the
// counts of the text are the sums over its lines.
struct OpenParagraph {
  PdfParagraph p;
  std::size_t letters = 0;
  std::size_t upper = 0;
  std::vector<LineJoin> hyphens;  // the line-end hyphens met joining its lines
  double first_start = 0;         // where its first line starts (line_start)
  const PdfLine* last = nullptr;  // the line joined last
  bool typewriter = false;        // every line is set in a typewriter face (face_monospaced)
  // Its lines start at the right: its first line was read right to left, on a page whose such
  // lines are set from the right; they are measured so until the paragraph's direction is known.
  // And whether a line of it holds right-to-left letters.
  bool from_right = false;
  bool any_shown = false;

  void count(const PdfLine& line) {
    const LetterCounts n = line_letters(line);
    letters += n.letters;
    upper += n.capitals;
  }

  bool heading_like(double body_font_size) const {
    const double ratio =
        letters == 0 ? 0.0 : static_cast<double>(upper) / static_cast<double>(letters);
    return ratio >= 0.8 || p.size >= 1.22 * body_font_size ||
           numbered_heading_level(p.text).has_value();
  }
};

// Where a line starts and ends as its paragraph reads it: the lines of a right-to-left paragraph
// set from the right are measured mirrored (x negated), so that one test serves both.
double line_start(const PdfLine& line, bool from_right) {
  return from_right ? -line.x_right : line.x_left;
}
double line_end(const PdfLine& line, bool from_right) {
  return from_right ? -line.x_left : line.x_right;
}
// The edge of the text where lines start (the left margin, or the right edge mirrored) and the
// one where they end, when known.
std::optional<double> start_edge(const PageMeasures& m, const PdfLine& line, bool from_right) {
  if (!from_right) return line_left_margin(m, line);
  const std::optional<double> right = line_right_edge(m, line);
  return right ? std::optional<double>(-*right) : std::nullopt;
}
std::optional<double> end_edge(const PageMeasures& m, const PdfLine& line, bool from_right) {
  if (!from_right) return line_right_edge(m, line);
  return -line_left_margin(m, line);
}

// Whether L opens the next column of its page: reading goes on from the foot of the column
// before, as it does from the foot of a page. Columns of right-to-left text are read from the
// right one.
bool starts_column(const PdfLine& l, const PdfLine& p) {
  return l.page == p.page && p.column > 0 && l.column > 0 && l.column != p.column;
}

// Set in a known face that little of the text is set in (a title's bold face, say).
bool in_own_face(const PdfLine& line, const PageMeasures& m) {
  return line.face != 0 && !m.text_faces.empty() &&
         !std::ranges::binary_search(m.text_faces, line.face);
}

OpenParagraph open_paragraph(const PdfLine& line, const PdfLine* previous, const PageMeasures& m) {
  OpenParagraph open;
  PdfParagraph& p = open.p;
  p.text = to_utf8(trim(to_chars(line.text)));
  p.own_face = in_own_face(line, m);
  p.spread = line.spread;
  open.from_right = line.right_to_left && set_from_right(m, line.page);
  open.any_shown = line.shown != nullptr;
  open.first_start = line_start(line, open.from_right);
  open.last = &line;
  open.typewriter = line.face_monospaced;
  p.label_first = is_label_line(p.text);
  p.first_y = line.y;
  p.last_y = line.y;
  p.x_left = line.x_left;
  p.size = line.size;
  p.page = line.page;
  p.bulleted = line_starts_with_bullet(line);
  p.monospaced = line.monospaced;
  if (previous != nullptr && previous->page == line.page && !starts_column(line, *previous)) {
    p.gap_above = line.y - previous->y;
  } else {
    p.page_start = true;
  }
  open.count(line);
  return open;
}

// Whether `above` had room left for the first word of `line` (at the width `line` gives its
// characters) and a space before it, at the end where it reads to: the line above was no full
// line.
bool had_room_for(const PdfLine& above, const PdfLine& line, const PageMeasures& m,
                  bool from_right) {
  const std::optional<double> edge = end_edge(m, above, from_right);
  const std::size_t chars = line_chars(line);
  if (!edge || chars == 0) return false;
  // A tab drawn between words (wkhtmltopdf sets them so) ends the first word as a space does.
  const std::string_view text = line.text;
  const std::size_t word = first_word_chars(text.substr(0, text.find('\t')));
  const double char_width = (line.x_right - line.x_left) / static_cast<double>(chars);
  // A body size of slack: the edge is a median, and a face's words run wider or narrower.
  return line_end(above, from_right) + static_cast<double>(word + 1) * char_width <=
         *edge - m.body_font_size;
}

// Whether the text of `above` broke apart at its end, though its script is written without
// spaces: a space is drawn there (Thai spaces its phrases), or the line stopped short with room
// for the first word of `line` (a paragraph's last line, with the next one close below it).
bool broke_apart(const PdfLine& above, const PdfLine& line, const PageMeasures& m,
                 bool from_right) {
  std::size_t end = above.text.size();
  return (end > 0 && is_white(char_before(above.text, end))) ||
         had_room_for(above, line, m, from_right);
}

void join(OpenParagraph& open, const PdfLine& line, const PageMeasures& m) {
  const LineJoin joined = append_line(open.p.text, line.text);
  const bool from_right = open.from_right;
  if (joined.kind == LineJoin::straight && broke_apart(*open.last, line, m, from_right)) {
    open.p.text.insert(joined.at, 1, ' ');
  }
  open.p.own_face = open.p.own_face && in_own_face(line, m);
  // Asked only where a title might have wrapped.
  if (open.p.own_face && open.p.lines_full && had_room_for(*open.last, line, m, from_right)) {
    open.p.lines_full = false;
  }
  open.last = &line;
  open.any_shown = open.any_shown || line.shown != nullptr;
  open.typewriter = open.typewriter && line.face_monospaced;
  // Half the body's size: further off, the line is no part of a title that wrapped.
  open.p.lines_aligned =
      open.p.lines_aligned &&
      std::abs(line_start(line, from_right) - open.first_start) <= 0.5 * m.body_font_size;
  open.p.spread = open.p.spread || line.spread;
  if (joined.kind == LineJoin::hyphen_dropped || joined.kind == LineJoin::hyphen_kept) {
    open.hyphens.push_back(joined);
  }
  open.p.size = std::max(open.p.size, line.size);
  open.p.last_y = line.y;
  ++open.p.line_count;
  open.p.monospaced = open.p.monospaced && line.monospaced;
  open.count(line);
}

// The label of a list item numbered or lettered, in any script's letters ("1. ", "b) ", "ב. "),
// with the space or tab after it: its number or its letter, and its mark.
struct ItemLabel {
  std::uint32_t value = 0;  // the number, or the letter's code point
  bool letter = false;
  char mark = '.';

  // Whether `next` labels the item after this one: its number or letter, one on.
  bool followed_by(const ItemLabel& next) const {
    return next.letter == letter && next.mark == mark && next.value == value + 1;
  }
};

std::optional<ItemLabel> item_label(std::string_view text) {
  ItemLabel label;
  std::size_t pos = 0;
  while (pos < text.size() && pos < 4 && is_ascii_digit(static_cast<unsigned char>(text[pos]))) {
    label.value = 10 * label.value + static_cast<std::uint32_t>(text[pos] - '0');
    ++pos;
  }
  if (pos == 0 && !text.empty()) {
    label.value = next_code_point(text, pos);
    label.letter = true;
    if (!is_letter(label.value)) return std::nullopt;
  }
  if (pos == 0 || (!label.letter && pos > 3) || pos + 1 >= text.size()) return std::nullopt;
  label.mark = text[pos];
  const bool white = text[pos + 1] == ' ' || text[pos + 1] == '\t';
  if ((label.mark != '.' && label.mark != ')') || !white) return std::nullopt;
  return label;
}

// "1. ", "12) ": the label of a numbered list item.
bool starts_with_item_number(std::string_view text) {
  const std::optional<ItemLabel> label = item_label(text);
  return label && !label->letter;
}

// Whether L continues an indented block: it starts at the x of P, the line above it (or, in a
// list item, right of the item's bullet or number, where the item's text hangs), and P ends in a
// word, a number, a comma (of any script) or a word's hyphen rather than at a sentence end.
bool continues_block(const OpenParagraph& open, const PdfLine& l, const PdfLine& p, double body) {
  const PdfParagraph& a = open.p;
  const bool from_right = open.from_right;
  const double start = line_start(l, from_right);
  const bool item = a.bulleted || item_label(a.text).has_value();
  const bool hangs = item && start > open.first_start && start - open.first_start <= 2.0 * body;
  if (std::abs(start - line_start(p, from_right)) > 3.0 && !hangs) return false;
  const std::u32string chars = to_chars(p.text);
  const std::u32string_view t = trim(chars);
  if (t.empty()) return false;
  const char32_t last = t.back();
  if (last == U'-') {  // a word broken off, not a dash standing alone
    return t.size() > 1 && (is_letter(t[t.size() - 2]) || is_ascii_digit(t[t.size() - 2]));
  }
  if (is_ascii_digit(last)) return !ends_in_leaders_and_page(t);
  return is_letter(last) || latin_punctuation(last) == U',';
}

// The characters of the last few bytes of a paragraph's text, and of the first few: enough for
// its last character and its first letter (a cut character decodes to one that is neither).
constexpr std::size_t kEdgeBytes = 32;
std::u32string tail_chars(std::string_view text) {
  return to_chars(text.substr(text.size() - std::min(text.size(), kEdgeBytes)));
}
std::u32string head_chars(std::string_view text) {
  return to_chars(text.substr(0, kEdgeBytes));
}

// A title line ends in no full stop, exclamation or lead-in's colon (a question may be a FAQ's
// title), in any script's form of them.
bool ends_sentence_or_lead_in(std::string_view text) {
  const std::u32string chars = tail_chars(text);
  const std::u32string_view t = trim(chars);
  if (t.empty()) return false;
  const char32_t last = latin_punctuation(t.back());
  return last == U'.' || last == U':' || last == U'!';
}

// Two sizes that differ by an eighth or more, as a title's and the text's around it do.
bool an_eighth_apart(double a, double b) {
  const double lo = std::min(a, b);
  return lo > 0 && std::max(a, b) / lo >= 1.12;
}

// Whether a paragraph is set as a title is: in a face of its own, none of its lines spread as a
// figure's labels are.
bool set_as_title(const PdfParagraph& a) {
  return a.own_face && !a.spread;
}

// Whether L, below P on its page and column, is a line in another face and size after a title
// line (P, the last line of a paragraph `set_as_title`): it starts what the title heads, a term
// set beneath a section title ("Edit Menu" / "Refresh") or the body.
bool follows_title_line(bool title_above, const PdfLine& l, const PdfLine& p) {
  return title_above && l.face != 0 && l.face != p.face && an_eighth_apart(p.size, l.size) &&
         !ends_sentence_or_lead_in(p.text);
}

// Set smaller than the text, as a float, a footnote or a margin note is.
bool set_smaller(const PdfLine& line, double body_font_size) {
  return line.size < kBodySizeShare * body_font_size;
}

// A title's size against body text's: the sizes differ by an eighth or more, one of them
// larger than body text.
bool sizes_differ(double a, double b, double body) {
  return an_eighth_apart(a, b) && (a >= 1.2 * body || b >= 1.2 * body);
}

// Whether a sentence ends within the text, after a word and before more of it ("בלבד. תודה").
bool ends_a_sentence_within(std::u32string_view t) {
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    const char32_t c = latin_punctuation(t[i]);
    if ((c == U'.' || c == U'!' || c == U'?') && is_letter(t[i - 1]) && is_white(t[i + 1])) {
      return true;
    }
  }
  return false;
}

// Whether the text ends a sentence (a full stop, a question or an exclamation, in any script's
// form of them). A line without right-to-left letters in a paragraph read from the right is still
// in the order it is drawn (`drawn_order`), with the mark that ends it at its left.
bool ends_sentence(std::u32string_view t, bool drawn_order) {
  if (t.empty()) return false;
  const auto stop = [](char32_t c) {
    const char32_t p = latin_punctuation(c);
    return p == U'.' || p == U'!' || p == U'?';
  };
  return stop(t.back()) || (drawn_order && stop(t.front()));
}

// Whether L, which reads as a title by its text alone, numbered as a heading is ("35.50 ש״ח
// בלבד.", "2.8 for the editor.") or, in a paragraph of right-to-left letters, in capitals (its
// last word, "GTK."), but is set in the text's size, goes on with the sentence of P, the line above
// it, which ends in mid-sentence (in a letter or a comma): L is no title, as it ends a sentence
// below a full line, or ends one and goes on with another below a line broken by hand, or as both
// lines are full.
bool runs_on_as_text(const OpenParagraph& open, const PdfLine& l, const PdfLine& p,
                     const PageMeasures& m) {
  // In a paragraph of right-to-left letters, of scripts without capitals, a word in capitals is
  // a Latin name or acronym set among them, no sign of a title.
  const bool named = open.any_shown && line_heading_text(l) == HeadingText::yes;
  if (l.size >= 1.22 * m.body_font_size || !(named || numbered_heading_level(l.text))) return false;
  const std::u32string above = tail_chars(p.text);
  const std::u32string_view a = trim(above);
  if (a.empty() || !(is_letter(a.back()) || latin_punctuation(a.back()) == U',')) return false;
  const bool from_right = open.from_right;
  const std::optional<double> edge = end_edge(m, p, from_right);
  const bool full = edge && !had_room_for(p, l, m, from_right);
  const std::u32string own = to_chars(l.text);
  const std::u32string_view t = trim(own);
  if (ends_sentence(t, from_right && l.shown == nullptr)) return full || ends_a_sentence_within(t);
  return full && line_end(l, from_right) >= *edge - m.body_font_size;
}

// The text ends in a comma or a letter that is no capital, a small one or one of a script
// without capitals (of any script): its sentence is not over.
bool ends_in_mid_sentence(std::u32string_view t) {
  return !t.empty() &&
         (latin_punctuation(t.back()) == U',' || (is_letter(t.back()) && !is_upper(t.back())));
}

// The pitch of lines P and L (below it) at their own size: the body's, grown with their size where
// both are set at one size larger than a title's least, as each size has its own leading.
double pitch_at_size(const PdfLine& p, const PdfLine& l, const PageMeasures& m) {
  const double body = m.body_font_size;
  const double size = std::min(p.size, l.size);
  if (body <= 0 || size < 1.22 * body || an_eighth_apart(p.size, l.size)) return m.line_pitch;
  return m.line_pitch * size / body;
}

// The pitch the lines P and L (below it) would be set at in one paragraph: pitch_at_size where P
// is full (no room left in it for the first word of L) and ends in a word or a number, as a title
// broken mid-phrase does (a title in twice the body's size broken before its year stands about
// two body lines below its first line); the body's for lines with room left, spread as a table's
// rows are, or ending in a mark (examples set large, one a line).
double pitch_between(const PdfLine& p, const PdfLine& l, const PageMeasures& m, bool from_right) {
  if (p.spread || l.spread || had_room_for(p, l, m, from_right)) return m.line_pitch;
  const std::u32string above = tail_chars(p.text);
  const std::u32string_view t = trim(above);
  if (t.empty() || !(is_letter(t.back()) || is_ascii_digit(t.back()))) return m.line_pitch;
  return pitch_at_size(p, l, m);
}

// Whether L (with P the line just above it) breaks the open paragraph A.
bool breaks(const OpenParagraph& open, const PdfLine& l, const PdfLine& p, const PageMeasures& m) {
  // The rest of a word split at the end of the line above belongs to that line's paragraph,
  // whatever it looks like ("QUENCE." in capitals after "OCTET SE-") and wherever it stands.
  if (continues_split_word(p.text, l.text)) return false;
  const PdfParagraph& a = open.p;
  const double body = m.body_font_size;
  const double pitch = m.line_pitch;
  const bool from_right = open.from_right;
  // A line set from the right is indented from the text's right edge; where that is not known,
  // no line counts as indented.
  const std::optional<double> edge = start_edge(m, l, from_right);
  const bool indented = edge && line_start(l, from_right) > *edge + indent_step(body);
  const bool candidate = is_heading_candidate(l, body);

  // Across a page break a vertical gap says nothing; only the line's own look does, and its
  // size against the line it would follow: a title's size after body text or body text's after
  // a title (once a page's head is gone, nothing else stands between a title at the top of a
  // page and the paragraph that ends the page before). At the head of a column, type set smaller
  // than the text after the text is a float set at the column's top, no part of the sentence
  // the column before ends in (at a page's top such type is as often the page's own furniture).
  // Only the first line of the new page is judged so: the lines below it have the line above
  // them on their own page again, and a paragraph that ran on must not swallow the rest of the
  // page. The head of the next column is judged the same way.
  if (l.page != p.page || starts_column(l, p)) {
    return (indented && !continues_block(open, l, p, body)) || line_starts_with_bullet(l) ||
           candidate || sizes_differ(p.size, l.size, body) ||
           (starts_column(l, p) && set_smaller(l, body) && !set_smaller(p, body));
  }

  const double gap = l.y - p.y;
  if (gap >= 1.45 * pitch_between(p, l, m, from_right)) return true;
  if (line_starts_with_bullet(l)) return true;
  // The items of a list numbered or lettered each start apart: where the item open above has the
  // label before this one, or the line above ended a sentence or a lead-in, or stopped short of
  // the room the label needs (no wrapped sentence breaks there).
  if (const std::optional<ItemLabel> label = item_label(l.text)) {
    const std::optional<ItemLabel> open_label = item_label(a.text);
    if ((open_label && open_label->followed_by(*label)) || had_room_for(p, l, m, from_right) ||
        ends_sentence_or_lead_in(p.text)) {
      return true;
    }
  }
  const bool heading_like = open.heading_like(body);
  if (heading_like && gap >= 0.8 * pitch && !candidate) return true;
  if (candidate && !heading_like) return !runs_on_as_text(open, l, p, m);
  // A heading set on two or more lines stays one paragraph.
  if (heading_like && candidate && gap <= 1.35 * std::max(a.size, l.size)) return false;
  if (a.bulleted && std::abs(line_start(l, from_right) - open.first_start) <= 3.0) return false;
  // Set from the right, a line that starts before a list item's bullet is no part of the item.
  if (from_right && a.bulleted && line_start(l, from_right) < open.first_start - 3.0) return true;
  // Lines of right-to-left letters set from the right stand flush at the edge they start from,
  // one-line paragraphs and a paragraph's first line alike, with no indent between them: where
  // the line above ended a sentence and stopped short with room for this line's first word, its
  // paragraph ended there. So too where that line holds no such letters but ends a paragraph of
  // them ("Microsoft 365." alone on its last line, its full stop drawn at its left). Lines of
  // other letters that open a paragraph keep the rules of their own text.
  if (from_right && open.any_shown && l.shown != nullptr && gap >= 0.8 * pitch &&
      ends_sentence(trim(tail_chars(p.text)), p.shown == nullptr) && had_room_for(p, l, m, true)) {
    return true;
  }
  // An indented first line starts a new paragraph; a line of an indented block (a quotation,
  // an abstract, a definition's body) does not, when it starts where the line above started
  // and that line stopped in mid-sentence.
  if (indented && gap >= 0.8 * pitch && !continues_block(open, l, p, body)) return true;
  if (sizes_differ(a.size, l.size, body)) return true;
  return follows_title_line(set_as_title(a), l, p);
}

// Fewer characters make no full line of running text, whatever the edge says: on a page of few
// long lines a title sets the edge itself.
constexpr std::size_t kFullLineChars = 40;

// A paragraph of one line is closed by `below`: whether that line's first word would have fitted
// in it, where the two share a page and a column.
void note_line_below(OpenParagraph& open, const PdfLine& below, const PageMeasures& m) {
  const PdfLine& last = *open.last;
  if (open.p.line_count != 1 || below.page != last.page || starts_column(below, last)) return;
  if (line_chars(last) < kFullLineChars) return;
  // Unknown: nothing is known to be full.
  if (!end_edge(m, last, open.from_right)) return;
  open.p.ends_full = !had_room_for(last, below, m, open.from_right);
}

// A paragraph that holds right-to-left letters takes one direction for all its lines, which are
// then read in it, and its text is joined again from them where one of them reads otherwise. The
// paragraph stays as the lines were judged: only its text and what its text tells change.
void take_direction(OpenParagraph& open, const std::vector<PdfLine>& lines, const PageMeasures& m) {
  if (!open.any_shown) return;
  const std::span<const PdfLine> own(lines.data() + open.p.first_line, open.p.line_count);
  const bool rtl = paragraph_reads_right_to_left(own, m);
  open.p.right_to_left = rtl;
  if (!reads_again(own, rtl, m.body_font_size)) return;
  std::vector<PdfLine> read(own.begin(), own.end());
  read_in_direction(read, rtl, m.body_font_size);
  const PdfLine* previous = open.p.first_line > 0 ? &lines[open.p.first_line - 1] : nullptr;
  OpenParagraph again = open_paragraph(read.front(), previous, m);
  for (std::size_t k = 1; k < read.size(); ++k) join(again, read[k], m);
  open.p.text = std::move(again.p.text);
  open.p.label_first = again.p.label_first;
  open.p.bulleted = again.p.bulleted;
  open.hyphens = std::move(again.hyphens);
}

// The paragraphs built so far, whether each was set as a title is when it closed, and the
// line-end hyphens met in them. A listing wholly in a face of its own (a typewriter face) counts
// as set so: the space under a listing is its own, as the space under a title is.
struct Built {
  std::vector<PdfParagraph> paragraphs;
  std::vector<bool> titles;
  std::vector<HyphenJoin> hyphens;

  void close(OpenParagraph& open) {
    titles.push_back(set_as_title(open.p));
    // Lines of code (C++ prototypes in pairs) are no title, however little of the text their
    // typewriter face holds.
    if (open.typewriter) open.p.own_face = false;
    for (const LineJoin& j : open.hyphens) {
      hyphens.push_back({paragraphs.size(), j.at, j.kind == LineJoin::hyphen_kept});
    }
    paragraphs.push_back(std::move(open.p));
  }
};

// The paragraphs of lines [begin, end), where line `begin` starts apart (or is the first) and
// so does line `end` (or it is past the last).
void build_range(const std::vector<PdfLine>& lines, std::size_t begin, std::size_t end,
                 const PageMeasures& measures, Built& built) {
  std::optional<OpenParagraph> open;
  const auto close = [&] {
    take_direction(*open, lines, measures);
    built.close(*open);
  };
  for (std::size_t i = begin; i < end; ++i) {
    const PdfLine& line = lines[i];
    if (is_blank_text(line.text)) {
      if (open) close();
      open.reset();
      continue;
    }
    // An open paragraph means the line above was joined to it.
    if (open && !breaks(*open, line, lines[i - 1], measures)) {
      join(*open, line, measures);
      continue;
    }
    if (open) {
      note_line_below(*open, line, measures);
      close();
    }
    open = open_paragraph(line, i > 0 ? &lines[i - 1] : nullptr, measures);
    open->p.first_line = i;
  }
  if (open) {
    // The part ends where a line starts apart; that line is still the one below.
    if (end < lines.size() && !is_blank_text(lines[end].text)) {
      note_line_below(*open, lines[end], measures);
    }
    close();
  }
}

// The text starts with a word of small letters (a bullet, a dash or a backslash before it
// aside); a single letter, as a formula's "y = c + d" starts, does not count.
bool starts_in_small_letters(std::u32string_view t) {
  const auto first =
      std::ranges::find_if(t, [](char32_t c) { return is_letter(c) || is_ascii_digit(c); });
  return std::distance(first, t.end()) >= 2 && is_lower(first[0]) && is_lower(first[1]);
}

// Most of its words (three in four) begin with a capital, as a title's do ("Friends And Related
// Function Documentation") and a line of prose's do not.
bool title_cased(std::string_view text) {
  const std::u32string chars = to_chars(text);
  std::size_t capital = 0;
  std::size_t small = 0;
  for (const std::u32string_view word : split_words(chars)) {
    const auto first = std::ranges::find_if(word, is_letter);
    if (first == word.end()) continue;
    ++(is_upper(*first) ? capital : small);
  }
  return capital > 0 && 4 * capital >= 3 * (capital + small);
}

// Set apart from the column's run of text: a list's item, code, or type smaller than the text's
// (a float's list of changes, a footnote).
bool set_apart_from_text(const PdfParagraph& p, double body_font_size) {
  return p.bulleted || starts_with_item_number(p.text) || p.monospaced ||
         p.size < kBodySizeShare * body_font_size;
}

// The paragraph whose text ends the column before the one whose text paragraph `i` opens (on
// the same page): the last one of that column not set apart from its text. Set-apart paragraphs
// may stand between them at either side of the column break (a float set at the head of the
// column). None when `i` opens no column's text on its page or the column before holds no such
// paragraph.
const PdfParagraph* text_ending_column_before(const std::vector<PdfParagraph>& paragraphs,
                                              std::size_t i, double body_font_size) {
  const std::uint32_t page = paragraphs[i].page;
  bool past_column_head = false;  // the walk has left the column of `i`
  for (std::size_t k = i; k > 0 && paragraphs[k - 1].page == page;) {
    if (paragraphs[k].page_start) {
      if (past_column_head) break;  // the head of the column before
      past_column_head = true;
    }
    --k;
    if (!set_apart_from_text(paragraphs[k], body_font_size)) {
      return past_column_head ? &paragraphs[k] : nullptr;
    }
  }
  return nullptr;
}

// Sets sentence_runs_across on the paragraphs that the heading rules might take for a title
// that wrapped, or for a line standing apart; the others keep false, as only those rules ask.
void mark_sentences_run_across(std::vector<PdfParagraph>& paragraphs, double body_font_size) {
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    PdfParagraph& a = paragraphs[i];
    const bool wrapped = a.line_count >= 2 && (a.own_face || a.label_first);
    if (!wrapped && a.line_count != 1) continue;
    // At the head of a column only: a page may end in a footnote or a running foot.
    if (const PdfParagraph* before = text_ending_column_before(paragraphs, i, body_font_size)) {
      if (ends_in_mid_sentence(trim(tail_chars(before->text)))) a.sentence_runs_across = true;
    }
    // A line of its own only when full and not cased as a title: a title may end in a small
    // letter above a paragraph that opens with a command's name.
    if (i + 1 < paragraphs.size() && !a.sentence_runs_across &&
        (wrapped || (a.ends_full && !title_cased(a.text)))) {
      const std::u32string own = tail_chars(a.text);
      a.sentence_runs_across = ends_in_mid_sentence(trim(own)) &&
                               starts_in_small_letters(head_chars(paragraphs[i + 1].text));
    }
  }
}

// Sets below_title on the paragraphs whose first line follows a title line directly. Close
// below a title, or a listing in a face of its own, a line in another face and size: a term, the
// body, a lead-in after the listing. Further below, as far as a title's style sets its body,
// only the body in a face of the text under a title: a line in a face of its own there is a title
// of its own (a subsection's under its section's), and the space under a listing says nothing.
void mark_lines_below_titles(std::vector<PdfParagraph>& paragraphs, const std::vector<bool>& titles,
                             const std::vector<PdfLine>& lines, const PageMeasures& m) {
  for (std::size_t k = 1; k < paragraphs.size(); ++k) {
    const std::size_t first = paragraphs[k].first_line;
    // The line above, when not blank, is the last line of the paragraph before.
    if (first == 0 || is_blank_text(lines[first - 1].text)) continue;
    const PdfLine& l = lines[first];
    const PdfLine& p = lines[first - 1];
    if (l.page != p.page || starts_column(l, p)) continue;
    const bool close = !starts_apart(lines, first, m);
    const bool title_above =
        close ? titles[k - 1] : set_as_title(paragraphs[k - 1]) && !in_own_face(l, m);
    paragraphs[k].below_title = follows_title_line(title_above, l, p);
  }
}

// Below this many lines a part costs more in starting its thread than it saves.
constexpr std::size_t kMinLinesPerThread = 1024;

}  // namespace

// The tests of `breaks` that look at the line and the one above it only.
bool starts_apart(const std::vector<PdfLine>& lines, std::size_t i, const PageMeasures& m) {
  const PdfLine& l = lines[i];
  if (i == 0 || is_blank_text(l.text) || line_starts_with_bullet(l)) return true;
  const PdfLine& p = lines[i - 1];
  if (continues_split_word(p.text, l.text)) return false;
  if (l.page != p.page || starts_column(l, p)) return is_heading_candidate(l, m.body_font_size);
  // The widest pitch `breaks` may allow these lines, whichever paragraph is open.
  return l.y - p.y >= 1.45 * pitch_at_size(p, l, m);
}

void read_lines_as_paragraphs(std::vector<PdfLine>& lines,
                              const std::vector<PdfParagraph>& paragraphs, double body_font_size) {
  for (const PdfParagraph& p : paragraphs) {
    if (p.first_line + p.line_count > lines.size()) continue;
    const std::span<PdfLine> own(lines.data() + p.first_line, p.line_count);
    if (reads_again(own, p.right_to_left, body_font_size)) {
      read_in_direction(own, p.right_to_left, body_font_size);
    }
  }
}

std::vector<PdfParagraph> build_paragraphs(const std::vector<PdfLine>& lines,
                                           const PageMeasures& measures, unsigned threads) {
  // A line that starts apart closes whatever is open above it, so the lines are cut there into
  // parts whose paragraphs are built side by side and joined in order: the parts begin near
  // even shares of the lines, each at the first such line from its share on.
  std::vector<std::size_t> starts = {0};
  const std::size_t parts = part_count(lines.size(), threads, kMinLinesPerThread);
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t at = std::max(lines.size() * k / parts, starts.back() + 1);
    while (at < lines.size() && !starts_apart(lines, at, measures)) ++at;
    if (at >= lines.size()) break;
    starts.push_back(at);
  }
  starts.push_back(lines.size());
  std::vector<Built> built(starts.size() - 1);
  for_each_part(built.size(), built.size(), [&](std::size_t part, std::size_t, std::size_t) {
    build_range(lines, starts[part], starts[part + 1], measures, built[part]);
  });
  std::vector<PdfParagraph> paragraphs = std::move(built.front().paragraphs);
  std::vector<bool> titles = std::move(built.front().titles);
  std::vector<HyphenJoin> hyphens = std::move(built.front().hyphens);
  if (built.size() > 1) {
    std::size_t total = 0;
    for (const auto& part : built) total += part.paragraphs.size();
    paragraphs.reserve(total);
    titles.reserve(total);
    for (std::size_t part = 1; part < built.size(); ++part) {
      for (HyphenJoin& j : built[part].hyphens) {
        j.paragraph += paragraphs.size();
        hyphens.push_back(j);
      }
      paragraphs.insert(paragraphs.end(), std::make_move_iterator(built[part].paragraphs.begin()),
                        std::make_move_iterator(built[part].paragraphs.end()));
      titles.insert(titles.end(), built[part].titles.begin(), built[part].titles.end());
      built[part] = Built{};
    }
  }
  follow_document_hyphens(paragraphs, hyphens, threads);
  mark_lines_below_titles(paragraphs, titles, lines, measures);

  for (std::size_t i = 0; i + 1 < paragraphs.size(); ++i) {
    // The first paragraph of a page, or of a column, has nothing above it on its page.
    if (paragraphs[i + 1].page == paragraphs[i].page && !paragraphs[i + 1].page_start) {
      paragraphs[i].gap_below = paragraphs[i + 1].first_y - paragraphs[i].last_y;
    }
  }
  mark_sentences_run_across(paragraphs, measures.body_font_size);
  return paragraphs;
}

}  // namespace zelt::pdf
