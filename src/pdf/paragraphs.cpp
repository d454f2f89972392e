#include "pdf/paragraphs.hpp"

#include <algorithm>
#include <cmath>

#include "pdf/line_text.hpp"
#include "pdf/text_chars.hpp"

namespace zelt::pdf {

namespace {

bool is_heading_like(const PdfParagraph& a, double body_font_size) {
  const std::string text = to_utf8(trim(to_chars(a.text)));
  return upper_case_ratio(text) >= 0.8 || a.size >= 1.22 * body_font_size ||
         numbered_heading_level(text).has_value();
}

PdfParagraph open_paragraph(const PdfLine& line, const PdfLine* previous) {
  PdfParagraph p;
  p.text = to_utf8(trim(to_chars(line.text)));
  p.first_y = line.y;
  p.last_y = line.y;
  p.x_left = line.x_left;
  p.size = line.size;
  p.page = line.page;
  p.bulleted = starts_with_bullet(line.text);
  if (previous != nullptr && previous->page == line.page) {
    p.gap_above = line.y - previous->y;
  } else {
    p.page_start = true;
  }
  return p;
}

void join(PdfParagraph& p, const PdfLine& line) {
  p.text = join_line(p.text, line.text);
  p.size = std::max(p.size, line.size);
  p.last_y = line.y;
}

// Whether L (with P the line just above it) breaks the open paragraph A.
bool breaks(const PdfParagraph& a, const PdfLine& l, const PdfLine& p, const PageMeasures& m) {
  const double body = m.body_font_size;
  const double pitch = m.line_pitch;
  const double threshold = left_margin(m.left_margins, l.page) + indent_step(body);
  const bool candidate = is_heading_candidate(l, body);

  if (l.page != a.page) {
    // Across a page break a vertical gap says nothing; only the line's own look does.
    return l.x_left > threshold || starts_with_bullet(l.text) || candidate;
  }

  const double gap = l.y - p.y;
  if (gap >= 1.45 * pitch) return true;
  if (starts_with_bullet(l.text)) return true;
  const bool heading_like = is_heading_like(a, body);
  if (heading_like && gap >= 0.8 * pitch && !candidate) return true;
  if (candidate && !heading_like) return true;
  // A heading set on two or more lines stays one paragraph.
  if (heading_like && candidate && gap <= 1.35 * std::max(a.size, l.size)) return false;
  if (a.bulleted && std::abs(l.x_left - a.x_left) <= 3.0) return false;
  // An indented first line starts a new paragraph.
  if (l.x_left > threshold && gap >= 0.8 * pitch) return true;
  const double lo = std::min(a.size, l.size);
  const double hi = std::max(a.size, l.size);
  if (lo > 0 && hi / lo >= 1.12 && (a.size >= 1.2 * body || l.size >= 1.2 * body)) return true;
  return false;
}

}  // namespace

std::vector<PdfParagraph> build_paragraphs(const std::vector<PdfLine>& lines,
                                           const PageMeasures& measures) {
  std::vector<PdfParagraph> paragraphs;
  std::optional<PdfParagraph> open;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const PdfLine& line = lines[i];
    const PdfLine* previous = i > 0 ? &lines[i - 1] : nullptr;
    if (trim(to_chars(line.text)).empty()) {
      if (open) paragraphs.push_back(std::move(*open));
      open.reset();
      continue;
    }
    // An open paragraph means the line above was joined to it, so `previous` is set.
    if (open && !breaks(*open, line, *previous, measures)) {
      join(*open, line);
      continue;
    }
    if (open) paragraphs.push_back(std::move(*open));
    open = open_paragraph(line, previous);
  }
  if (open) paragraphs.push_back(std::move(*open));

  for (std::size_t i = 0; i + 1 < paragraphs.size(); ++i) {
    if (paragraphs[i + 1].page == paragraphs[i].page) {
      paragraphs[i].gap_below = paragraphs[i + 1].first_y - paragraphs[i].last_y;
    }
  }
  return paragraphs;
}

}  // namespace zelt::pdf
