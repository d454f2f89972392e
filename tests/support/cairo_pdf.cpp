#include "support/cairo_pdf.hpp"

#ifdef ZELT_TEST_HAVE_CAIRO
#include <cairo-pdf.h>
#include <cairo.h>
#endif

namespace zelt::test {

#ifdef ZELT_TEST_HAVE_CAIRO

bool cairo_available() {
  return true;
}

bool write_cairo_pdf(const std::filesystem::path& path,
                     const std::vector<std::vector<CairoText>>& pages,
                     const CairoPdfOptions& options) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), options.width, options.height);
  if (!options.title.empty()) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, options.title.c_str());
  }
  if (!options.author.empty()) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, options.author.c_str());
  }
  cairo_t* cr = cairo_create(surface);
  for (const auto& page : pages) {
    for (const CairoText& t : page) {
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                             t.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, t.size);
      cairo_move_to(cr, t.x, t.y);
      cairo_show_text(cr, t.text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

#else

bool cairo_available() {
  return false;
}

bool write_cairo_pdf(const std::filesystem::path&, const std::vector<std::vector<CairoText>>&,
                     const CairoPdfOptions&) {
  return false;
}

#endif

}  // namespace zelt::test
