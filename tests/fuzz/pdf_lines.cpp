// Glyph collection and line building. Input that starts like a PDF goes through the library
// (load, information dictionary, every page, lines); anything else is read as a stream of
// glyph reports (raw doubles, so NaN and infinities come up often) straight into the collector.
// Besides crashes and sanitizer reports it checks the promises the layout analysis relies on.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/glyph_collector.hpp"
#include "pdf/poppler_adapter.hpp"
#include "util/unicode.hpp"
#include "util/utf.hpp"  // next_code_point

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_lines(const zelt::pdf::GlyphCollector& c) {
  auto lines = zelt::pdf::build_lines(c.glyphs);
  check(lines.size() <= c.glyphs.size());
  std::uint32_t page = 0;
  for (const auto& line : lines) {
    check(line.page >= page);
    page = line.page;
    check(std::isfinite(line.x_left));
    check(line.size >= zelt::pdf::kMinGlyphSize);
    bool ink = false;
    for (std::size_t pos = 0; pos < line.text.size();) {
      char32_t ch = zelt::next_code_point(line.text, pos);
      check(ch < 0xE000 || ch > 0xF8FF);
      ink = ink || !zelt::is_white_space(ch);
    }
    check(ink || line.text.empty());
  }
}

double take_double(std::string_view& in) {
  double d = 0;
  std::size_t n = std::min(in.size(), sizeof d);
  std::memcpy(&d, in.data(), n);
  in.remove_prefix(n);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with("%PDF")) {
    auto doc = zelt::pdf::open_pdf_bytes(std::make_shared<const std::string>(bytes));
    if (!doc) return 0;
    (void)zelt::pdf::pdf_info_bytes(*doc, "Title");
    zelt::pdf::GlyphCollector c;
    if (zelt::pdf::collect_page_glyphs(*doc, c, 1, 20)) check_lines(c);
    return 0;
  }
  static const char* const kTexts[] = {"a", " ", "", "\uF0B7", "\u00A0", "fi", "\xC3"};
  zelt::pdf::GlyphCollector c;
  c.start_page(1, 0, 0, 612, 792);
  while (!bytes.empty()) {
    unsigned char op = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    if (op % 16 == 0) {
      c.start_page(op / 16 % 4 + 1, take_double(bytes), take_double(bytes), take_double(bytes),
                   take_double(bytes));
      continue;
    }
    zelt::pdf::TextMatrix m{take_double(bytes), take_double(bytes), take_double(bytes),
                            take_double(bytes), take_double(bytes), take_double(bytes)};
    double width = take_double(bytes), font_size = take_double(bytes);
    c.record_glyph(m, width, font_size, kTexts[op % 7]);
  }
  for (const auto& g : c.glyphs) check(std::isfinite(g.x) && g.size >= zelt::pdf::kMinGlyphSize);
  check_lines(c);
  return 0;
}
