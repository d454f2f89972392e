/*
 * Draws a Book into an A4 PDF with cairo and pango. write_cairo_pdf creates the PDF surface and
 * feeds the title page, chapters, sections and paragraphs to a Pager in order. Pager keeps the
 * only layout state, the page count and the vertical position, and each block it lays out moves
 * that position down. title_page must come first and close last, and the surface is finished after
 * the context is destroyed.
 */
#include "cairo_book.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <memory>

namespace zelt::bench {
namespace {

// A4 in points, with book-like margins.
constexpr double kPageWidth = 595.28, kPageHeight = 841.89;
constexpr double kLeft = 72, kRight = 72, kTop = 86, kBottom = 80;
// 595.28 - 72 - 72 = 451.28 points of line width.
constexpr double kTextWidth = kPageWidth - kLeft - kRight;

struct CairoSurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct FontFree {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};
// Pango layouts are GObjects, so they are released by dropping a reference.
struct GFree {
  void operator()(void* p) const { g_object_unref(p); }
};
using Font = std::unique_ptr<PangoFontDescription, FontFree>;

// Parses a pango font string of family, style and size; the returned Font owns it.
Font font(const char* name) {
  return Font(pango_font_description_from_string(name));
}

// Lays blocks down the page line by line, starting a page when the next line does not fit,
// and draws the running header (title and chapter) and the page number on every page.
class Pager {
 public:
  // cr is borrowed and must outlive the Pager.
  Pager(cairo_t* cr, std::string title) : cr_(cr), title_(std::move(title)) {}

  // Each chapter opens a fresh page with its heading 40 points below the top margin. chapter_
  // changes only after the previous page is finished, so that page's header still names the old
  // chapter.
  void chapter(const std::string& heading) {
    if (page_ > 0) finish_page();
    chapter_ = heading;
    start_page();
    y_ += 40;
    block(heading, heading_font_.get(), 0, false, 0);
    y_ += 14;
  }

  void section(const std::string& heading) {
    y_ += 12;
    block(heading, section_font_.get(), 0, false, 0, /*keep_with_next=*/true);
    y_ += 6;
  }

  // A quote narrows by 28 points on each side and has no first-line indent; body text gets an
  // 18-point first-line indent. Both are justified.
  void paragraph(const std::string& text, bool quote) {
    block(text, quote ? quote_font_.get() : body_font_.get(), quote ? 28 : 0, true, quote ? 0 : 18);
    y_ += 4;
  }

  // Starts page 1; finish_page gives that page no header and no number.
  void title_page(const std::string& author) {
    start_page();
    y_ = 300;
    block(title_, title_font_.get(), 0, false, 0, false, PANGO_ALIGN_CENTER);
    y_ += 24;
    block(author, section_font_.get(), 0, false, 0, false, PANGO_ALIGN_CENTER);
  }

  void close() {
    if (page_ > 0) finish_page();
  }

  int pages() const { return page_; }

 private:
  void start_page() {
    ++page_;
    y_ = kTop;
  }

  void finish_page() {
    if (page_ > 1) {
      draw_furniture();
    }
    cairo_show_page(cr_);
  }

  // Reuses one layout for the title (left), the chapter (right) at y = 48, and the centred page
  // number 52 points above the bottom edge, so all three share font and width. A half-point rule
  // at y = 62 separates the header.
  void draw_furniture() {
    std::unique_ptr<PangoLayout, GFree> layout(pango_cairo_create_layout(cr_));
    pango_layout_set_font_description(layout.get(), furniture_font_.get());
    pango_layout_set_width(layout.get(), static_cast<int>(kTextWidth * PANGO_SCALE));
    pango_layout_set_text(layout.get(), title_.c_str(), -1);
    cairo_move_to(cr_, kLeft, 48);
    pango_cairo_show_layout(cr_, layout.get());
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
    pango_layout_set_text(layout.get(), chapter_.c_str(), -1);
    cairo_move_to(cr_, kLeft, 48);
    pango_cairo_show_layout(cr_, layout.get());
    cairo_set_line_width(cr_, 0.5);
    cairo_move_to(cr_, kLeft, 62);
    cairo_line_to(cr_, kPageWidth - kRight, 62);
    cairo_stroke(cr_);
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    std::string number = std::to_string(page_);
    pango_layout_set_text(layout.get(), number.c_str(), -1);
    cairo_move_to(cr_, kLeft, kPageHeight - 52);
    pango_cairo_show_layout(cr_, layout.get());
  }

  // Lays the text out once at the indented width, then draws it one line at a time so a page break
  // can fall between any two lines. y_ ends below the last line.
  void block(const std::string& text, const PangoFontDescription* face, double indent, bool justify,
             double first_indent, bool keep_with_next = false,
             PangoAlignment align = PANGO_ALIGN_LEFT) {
    std::unique_ptr<PangoLayout, GFree> layout(pango_cairo_create_layout(cr_));
    pango_layout_set_font_description(layout.get(), face);
    pango_layout_set_width(layout.get(), static_cast<int>((kTextWidth - 2 * indent) * PANGO_SCALE));
    pango_layout_set_justify(layout.get(), justify);
    pango_layout_set_alignment(layout.get(), align);
    pango_layout_set_indent(layout.get(), static_cast<int>(first_indent * PANGO_SCALE));
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    // A heading is never left alone at the foot of a page.
    if (keep_with_next) {
      PangoRectangle logical;
      pango_layout_get_extents(layout.get(), nullptr, &logical);
      // The bottom limit is 841.89 - 80 = 761.89. A kept heading moves to a new page unless it and
      // 40 more points still fit.
      if (y_ + logical.height / double(PANGO_SCALE) + 40 > kPageHeight - kBottom) {
        finish_page();
        start_page();
      }
    }
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      double height = logical.height / double(PANGO_SCALE);
      if (y_ + height > kPageHeight - kBottom) {
        finish_page();
        start_page();
      }
      // Offsets by the line's ascent so its top lands at y_; logical.x carries the first-line
      // indent and alignment.
      double baseline = (pango_layout_iter_get_baseline(iter) - logical.y) / double(PANGO_SCALE);
      cairo_move_to(cr_, kLeft + indent + logical.x / double(PANGO_SCALE), y_ + baseline);
      pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter));
      y_ += height;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }

  cairo_t* cr_;
  std::string title_, chapter_;
  // page_ is 0 until the first page starts, and chapter and close finish a page only when one
  // exists.
  int page_ = 0;
  double y_ = kTop;
  Font body_font_ = font("DejaVu Serif 10.5");
  Font quote_font_ = font("DejaVu Serif Italic 10");
  Font heading_font_ = font("DejaVu Sans Bold 17");
  Font section_font_ = font("DejaVu Sans Bold 12.5");
  Font title_font_ = font("DejaVu Serif Bold 24");
  Font furniture_font_ = font("DejaVu Serif Italic 8.5");
};

}  // namespace

// Returns cairo's status message if creation or finishing fails, otherwise an empty string.
std::string write_cairo_pdf(const Book& book, const std::string& path, int* pages) {
  std::unique_ptr<cairo_surface_t, CairoSurfaceFree> surface(
      cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return cairo_status_to_string(cairo_surface_status(surface.get()));
  }
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, book.title.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, book.author().c_str());
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
  {
    Pager pager(cr.get(), book.title);
    pager.title_page(book.author());
    for (const BookChapter& chapter : book.chapters) {
      pager.chapter(chapter.title);
      for (const BookSection& section : chapter.sections) {
        pager.section(section.title);
        for (const BookParagraph& p : section.paragraphs) pager.paragraph(p.text, p.quote);
      }
    }
    pager.close();
    // The count includes the title page.
    if (pages) *pages = pager.pages();
  }
  // The context is destroyed before the surface is finished, so all drawing reaches the PDF before
  // it is written.
  cr.reset();
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return cairo_status_to_string(cairo_surface_status(surface.get()));
  }
  return {};
}

}  // namespace zelt::bench
