#include "pdf/poppler_adapter.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <Error.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <Object.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

// poppler reports problems through one process-wide callback; each thread keeps the last
// message it raised so that a failed load can say why.
thread_local std::string last_library_message;

void on_library_message(ErrorCategory, Goffset, const char* message) {
  last_library_message = message ? message : "";
}

// The library's global parameters must outlive every document. poppler-cpp creates and drops
// them with its own documents unless someone else holds a reference, so one is held for the
// life of the process (never released) and both APIs share it.
void ensure_library() {
  static GlobalParamsIniter* const held = [] {
    auto* initer = new GlobalParamsIniter(on_library_message);
    setErrorCallback(on_library_message);  // also when poppler-cpp initialised first
    return initer;
  }();
  (void)held;
}

std::string reason_or(std::string_view fallback) {
  std::string reason = last_library_message.empty() ? std::string(fallback) : last_library_message;
  last_library_message.clear();
  return reason;
}

std::string open_failure(const PDFDoc& doc) {
  switch (doc.getErrorCode()) {
    case errOpenFile:
      return reason_or("could not open the file");
    case errEncrypted:
      return "the document is encrypted and needs a password";
    case errBadCatalog:
      return "the document catalog is missing or broken: " + reason_or("unreadable");
    case errDamaged:
      return "the file is damaged: " + reason_or("no usable cross-reference data");
    default:
      return "the document could not be loaded: " + reason_or("unknown reason");
  }
}

// Row-vector affine matrices as poppler keeps them: x' = a x + c y + e, y' = b x + d y + f.
using Affine = std::array<double, 6>;

Affine then(const Affine& m, const Affine& n) {  // m applied first, then n
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

std::optional<Affine> inverse(const Affine& m) {
  double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return Affine{m[3] / det,
                -m[1] / det,
                -m[2] / det,
                m[0] / det,
                (m[2] * m[5] - m[3] * m[4]) / det,
                (m[1] * m[4] - m[0] * m[5]) / det};
}

// Reports glyphs to the collector. The interpreter hands each glyph's position in user space
// under the current CTM; the page's starting CTM maps default user space to the device, so
// CTM x inverse(starting CTM) brings everything back to default user space, page rotation
// included.
class CollectorDevice final : public OutputDev {
 public:
  void set_page(GlyphCollector& sink, const PDFRectangle& box) {
    sink_ = &sink;
    box_ = box;
  }

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }

  void startPage(int page_number, GfxState* state, XRef*) override {
    const double* ctm = state->getCTM();
    to_default_ = inverse({ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]});
    string_ = nullptr;
    offset_ = 0;
    sink_->start_page(static_cast<std::uint32_t>(page_number), box_.x1, box_.y1, box_.x2, box_.y2);
  }

  void beginString(GfxState*, const GooString* s) override {
    string_ = s;
    offset_ = 0;
  }
  void endString(GfxState*) override { string_ = nullptr; }

  void drawChar(GfxState* state, double x, double y, double, double, double, double, CharCode,
                int byte_count, const Unicode* u, int u_len) override {
    double width = glyph_width(state, byte_count);
    if (!to_default_) return;
    const double* ctm = state->getCTM();
    Affine to_page = then({ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]}, *to_default_);
    const double* tm = state->getTextMat();
    double h = state->getHorizScaling();
    // [h 0 0 1 0 rise] x Tm x CTM: the translation is the glyph origin (x, y, rise included).
    Affine glyph = then({h * tm[0], h * tm[1], tm[2], tm[3], x, y}, to_page);
    std::string text;
    for (int i = 0; i < u_len; ++i) append_utf8(text, static_cast<char32_t>(u[i]));
    sink_->record_glyph(TextMatrix{glyph[0], glyph[1], glyph[2], glyph[3], glyph[4], glyph[5]},
                        width, state->getFontSize(), text);
  }

 private:
  // The glyph's displacement for a font size of 1 from the font's widths (FontMatrix applied
  // for Type3), read again from the shown string's bytes because drawChar only gets the
  // displacement with spacing, scaling and the text matrix folded in.
  double glyph_width(GfxState* state, int byte_count) {
    double width = std::numeric_limits<double>::quiet_NaN();
    const auto& font = state->getFont();
    if (font && string_ && byte_count > 0 && offset_ + byte_count <= string_->getLength()) {
      CharCode code;
      const Unicode* u;
      int u_len;
      double dx, dy, ox, oy;
      font->getNextChar(string_->c_str() + offset_, byte_count, &code, &u, &u_len, &dx, &dy, &ox,
                        &oy);
      width = dx;
    }
    offset_ += byte_count;
    return width;
  }

  GlyphCollector* sink_ = nullptr;
  PDFRectangle box_;
  std::optional<Affine> to_default_;
  const GooString* string_ = nullptr;
  int offset_ = 0;
};

Result<std::string> plain_text(std::unique_ptr<poppler::document> doc) {
  if (!doc) return fail("PDF error: " + reason_or("the document could not be loaded"));
  if (doc->is_locked()) return fail("PDF error: the document is encrypted and needs a password");
  last_library_message.clear();
  std::string text;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return fail("PDF error: page " + std::to_string(i + 1) + " cannot be read");
    auto utf8 = page->text().to_utf8();
    text.append(utf8.begin(), utf8.end());
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  return text;
}

}  // namespace

struct PdfDocument::Impl {
  std::shared_ptr<const std::string> bytes;  // backs a document loaded from memory
  std::unique_ptr<PDFDoc> doc;
  // One device for every page read through this handle: the device caches the document's ICC
  // colour spaces, and building one (its colour transforms) costs more than interpreting a
  // page of text. A fresh device per page rebuilt them on every page that sets a colour.
  CollectorDevice device;
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::uint32_t PdfDocument::page_count() const {
  int n = impl_->doc->getNumPages();
  return n > 0 ? static_cast<std::uint32_t>(n) : 0;
}

namespace {

// poppler throws nothing of its own, but the standard containers beneath it can (allocation
// failures on hostile sizes); nothing leaves this file as an exception.
template <class F>
auto guarded(std::string_view prefix, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return fail(std::string(prefix) + e.what());
  }
}

Result<PdfDocument> finish_open(std::unique_ptr<PdfDocument::Impl> impl) {
  if (!impl->doc->isOk()) return fail(open_failure(*impl->doc));
  last_library_message.clear();
  return PdfDocument(std::move(impl));
}

std::optional<std::string> info_string_bytes(PDFDoc& pdf, std::string_view key) {
  constexpr int kMaxFurtherReferences = 128;
  XRef* xref = pdf.getXRef();
  if (!xref) return std::nullopt;
  Object info = xref->getTrailerDict()->dictLookupNF("Info").copy();
  for (int hops = 0; info.isRef(); ++hops) {
    if (hops > kMaxFurtherReferences) return std::nullopt;
    // fetch answers null for an object the document does not hold.
    info = xref->fetch(info.getRef());
  }
  if (!info.isDict()) return std::nullopt;
  const Object& value = info.dictLookupNF(std::string(key).c_str());
  if (!value.isString() || value.getString()->getLength() == 0) return std::nullopt;
  return value.getString()->toStr();
}

Status display_pages(PdfDocument::Impl& impl, GlyphCollector& collector, std::uint32_t first,
                     std::uint32_t last) {
  PDFDoc& pdf = *impl.doc;
  for (std::uint32_t n = std::max<std::uint32_t>(first, 1); n <= last; ++n) {
    Page* page = pdf.getPage(static_cast<int>(n));
    if (!page) return fail("page " + std::to_string(n) + " cannot be read");
    impl.device.set_page(collector, *page->getMediaBox());
    pdf.displayPage(&impl.device, static_cast<int>(n), 72, 72, 0, true, false, false);
  }
  return {};
}

}  // namespace

Result<PdfDocument> open_pdf_file(const std::filesystem::path& path) {
  ensure_library();
  last_library_message.clear();
  return guarded("", [&]() -> Result<PdfDocument> {
    auto impl = std::make_unique<PdfDocument::Impl>();
    impl->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path.string()));
    return finish_open(std::move(impl));
  });
}

Result<PdfDocument> open_pdf_bytes(std::shared_ptr<const std::string> bytes) {
  ensure_library();
  last_library_message.clear();
  if (!bytes) bytes = std::make_shared<const std::string>();
  return guarded("", [&]() -> Result<PdfDocument> {
    auto impl = std::make_unique<PdfDocument::Impl>();
    impl->bytes = std::move(bytes);
    auto* stream = new MemStream(impl->bytes->data(), 0, static_cast<Goffset>(impl->bytes->size()),
                                 Object(objNull));
    impl->doc = std::make_unique<PDFDoc>(stream);  // takes the stream
    return finish_open(std::move(impl));
  });
}

std::optional<std::string> pdf_info_bytes(const PdfDocument& doc, std::string_view key) {
  auto bytes = guarded("", [&]() -> Result<std::optional<std::string>> {
    return info_string_bytes(*doc.impl().doc, key);
  });
  return bytes ? *bytes : std::nullopt;
}

Status collect_page_glyphs(const PdfDocument& doc, GlyphCollector& collector, std::uint32_t first,
                           std::uint32_t last) {
  last = std::min(last, doc.page_count());
  return guarded("", [&] { return display_pages(doc.impl(), collector, first, last); });
}

Result<std::string> pdf_plain_text_file(const std::filesystem::path& path) {
  ensure_library();
  last_library_message.clear();
  return guarded("PDF error: ", [&] {
    return plain_text(std::unique_ptr<poppler::document>(
        poppler::document::load_from_file(path.string(), "", "")));
  });
}

Result<std::string> pdf_plain_text_bytes(std::string_view bytes) {
  ensure_library();
  last_library_message.clear();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail("PDF error: the file is too large");
  }
  return guarded("PDF error: ", [&] {
    return plain_text(std::unique_ptr<poppler::document>(poppler::document::load_from_raw_data(
        bytes.data(), static_cast<int>(bytes.size()), "", "")));
  });
}

}  // namespace zelt::pdf
