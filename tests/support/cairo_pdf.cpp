#include "support/cairo_pdf.hpp"

#ifdef ZELT_TEST_HAVE_CAIRO
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zelt::test {

#ifdef ZELT_TEST_HAVE_CAIRO

bool cairo_available() {
  return true;
}

namespace {

void show_shaped(cairo_t* cr, const CairoText& t) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(t.font.c_str());
  pango_font_description_set_absolute_size(font, t.size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  if (t.direction != CairoText::Direction::first_letter) {
    const bool rtl = t.direction == CairoText::Direction::right_to_left;
    pango_layout_set_auto_dir(layout, FALSE);
    pango_context_set_base_dir(pango_layout_get_context(layout),
                               rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_layout_context_changed(layout);
    pango_layout_set_alignment(layout, rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
  }
  if (t.width > 0) {
    pango_layout_set_width(layout, static_cast<int>(t.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_justify(layout, t.justify);
  }
  pango_layout_set_text(layout, t.text.c_str(), -1);
  const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  cairo_move_to(cr, t.x, t.y - baseline);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

bool write_file(const std::filesystem::path& path, const std::vector<std::vector<CairoText>>& pages,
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
      if (!t.font.empty()) {
        show_shaped(cr, t);
        continue;
      }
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

}  // namespace

#if defined(__SANITIZE_THREAD__)
#define ZELT_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELT_TEST_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZELT_TEST_THREAD_SANITIZER
// Pango matches fonts on a thread of its own. Pango and fontconfig are not built with the
// sanitizer, which cannot see how they hand their data over and would report it as races.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpango-1.0.so\n"
         "race:libpangoft2-1.0.so\n"
         "race:libpangocairo-1.0.so\n"
         "race:libfontconfig.so\n";
}
#endif

// Written by a child process: fontconfig keeps its caches for the life of a process, which the
// leak checker of the sanitizer builds would report against the test that first used it. The
// thread sanitizer has no leak checker, and kills a child forked from a process with threads
// once the child starts its own, as Pango does: there the file is written in this process.
bool write_cairo_pdf(const std::filesystem::path& path,
                     const std::vector<std::vector<CairoText>>& pages,
                     const CairoPdfOptions& options) {
#ifdef ZELT_TEST_THREAD_SANITIZER
  return write_file(path, pages, options);
#else
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) _exit(write_file(path, pages, options) ? 0 : 1);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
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
