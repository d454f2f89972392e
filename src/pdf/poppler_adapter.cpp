#include "pdf/poppler_adapter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <Annot.h>
#include <Catalog.h>
#include <Dict.h>
#include <Error.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <Object.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <UTF.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <goo/gmem.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include "pdf/poppler_module.hpp"
#include "util/utf.hpp"

namespace zelt::pdf {

namespace {

// poppler reports problems through one process-wide callback, on the thread that met them;
// each thread keeps the last message it raised so that a failed load can say why.
thread_local std::string last_library_message;
// poppler does not fail a page whose content is damaged (a stream that does not decode, an
// object that is not there, broken operators): it says so here and draws what it can. Each
// thread counts those reports, so the page it is reading can be known as read only in part.
// Warnings, settings and unimplemented features lose no text and are not counted.
thread_local std::uint64_t damage_reports = 0;
// A stream whose /Length does not reach its "endstream" is read on to that keyword instead,
// which loses nothing. The keyword then reaches the interpreter too, and after a /Length that
// was too long the start of the next object: what poppler says about those bytes until the page
// ends is not about the page's content either.
constexpr std::string_view kStreamLengthMended = "Missing 'endstream' or incorrect stream length";
thread_local bool drawing_page = false;
thread_local bool stream_length_mended = false;
thread_local bool past_stream_end = false;

// A graphics state the page names but its resources lack is skipped: it sets transparency or
// line widths, never the text.
bool names_missing_graphics_state(std::string_view message) {
  return message.starts_with("ExtGState '") && message.ends_with("' is unknown");
}

void on_library_message(ErrorCategory category, Goffset, const char* message) {
  last_library_message = message ? message : "";
  if (category != errSyntaxError && category != errIO && category != errInternal) return;
  if (names_missing_graphics_state(last_library_message)) return;
  if (last_library_message == kStreamLengthMended) {
    if (drawing_page) stream_length_mended = true;
    return;
  }
  if (stream_length_mended && last_library_message == "Unknown operator 'endstream'") {
    past_stream_end = true;
  }
  if (!past_stream_end) ++damage_reports;
}

// The damage reports of one drawing of a page.
class PageReports {
 public:
  PageReports() : start_(damage_reports) { set_drawing(true); }
  ~PageReports() { set_drawing(false); }
  PageReports(const PageReports&) = delete;
  PageReports& operator=(const PageReports&) = delete;
  bool any() const { return damage_reports != start_; }

 private:
  static void set_drawing(bool drawing) {
    drawing_page = drawing;
    stream_length_mended = past_stream_end = false;
  }
  std::uint64_t start_;
};

// The library's global parameters must outlive every document. poppler-cpp creates and drops
// them with its own documents unless someone else holds a reference, so one is held for the
// life of the process (never released) and both APIs share it.
void ensure_library() {
  static GlobalParamsIniter* const held = [] {
    auto* initer = new GlobalParamsIniter(on_library_message);
    setErrorCallback(on_library_message);  // also when poppler-cpp initialised first
    // The first GfxState fills poppler's process-wide colour profiles, unguarded; made here,
    // once, they exist before any two page readers build their states side by side.
    const PDFRectangle box(0, 0, 1, 1);
    const GfxState first(72, 72, &box, 0, false);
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

// A font resource: its name in a resource dictionary and the object it names.
using FontRef = std::pair<std::string, Ref>;
using FontRefs = std::vector<FontRef>;  // sorted

// Reports glyphs to the collector. The interpreter hands each glyph's position in user space
// under the current CTM; the page's starting CTM maps default user space to the device, so
// CTM x inverse(starting CTM) brings everything back to default user space, page rotation
// included.
class CollectorDevice final : public OutputDev {
 public:
  // `number` is the page's place in the document, which the collector is told.
  void set_page(GlyphCollector& sink, const PDFRectangle& box, std::uint32_t number) {
    sink_ = &sink;
    box_ = box;
    number_ = number;
    shared_ = own_ = nullptr;
  }
  // For a page drawn over fonts shared with other pages: the shared set and the page's own.
  // A glyph in a shared font the page does not name itself marks the page as borrowed.
  void set_fonts(const FontRefs& shared, const FontRefs& own) {
    shared_ = &shared;
    own_ = &own;
  }
  bool borrowed_font() const { return borrowed_; }

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }

  void startPage(int, GfxState* state, XRef*) override {
    const double* ctm = state->getCTM();
    to_default_ = inverse({ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]});
    if (to_default_) {
      ctm_ = {ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]};
      to_page_ = then(ctm_, *to_default_);
    }
    string_ = nullptr;
    offset_ = 0;
    in_span_ = false;
    checked_font_ = nullptr;
    face_font_.reset();
    borrowed_ = false;
    sink_->start_page(number_, box_.x1, box_.y1, box_.x2, box_.y2);
  }

  void endPage() override {
    end_span();  // a span the page left open
    face_font_.reset();
  }

  // A marked span's ActualText: the text its glyphs stand for (LibreOffice and cairo give one
  // for each cluster of Indic letters whose glyphs are shown out of reading order, and for a
  // Thai vowel drawn as two glyphs). Spans do not nest here, as in poppler's own text reader:
  // a new one ends the one open.
  void beginActualText(GfxState*, const GooString* text) override {
    end_span();
    span_text_.clear();
    if (text) {
      Unicode* chars = nullptr;
      const int count = TextStringToUCS4(text->toStr(), &chars);
      for (int i = 0; i < count; ++i) append_utf8(span_text_, static_cast<char32_t>(chars[i]));
      gfree(chars);
    }
    span_first_ = sink_->begin_span();
    in_span_ = true;
  }
  void endActualText(GfxState*) override { end_span(); }

  void beginString(GfxState*, const GooString* s) override {
    string_ = s;
    offset_ = 0;
  }
  void endString(GfxState*) override { string_ = nullptr; }

  void drawChar(GfxState* state, double x, double y, double, double, double, double, CharCode,
                int byte_count, const Unicode* u, int u_len) override {
    if (shared_) check_font(state->getFont().get());
    double width = glyph_width(state, byte_count);
    if (!to_default_) return;
    const double* ctm = state->getCTM();
    const Affine current{ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]};
    // The CTM changes seldom within a run of text; compared bit for bit, so the product is
    // exactly the one worked out afresh (signed zeros and NaN included).
    if (std::memcmp(current.data(), ctm_.data(), sizeof current) != 0) {
      ctm_ = current;
      to_page_ = then(current, *to_default_);
    }
    const double* tm = state->getTextMat();
    double h = state->getHorizScaling();
    // [h 0 0 1 0 rise] x Tm x CTM: the translation is the glyph origin (x, y, rise included).
    Affine glyph = then({h * tm[0], h * tm[1], tm[2], tm[3], x, y}, to_page_);
    text_.clear();
    for (int i = 0; i < u_len; ++i) append_utf8(text_, static_cast<char32_t>(u[i]));
    sink_->record_glyph(TextMatrix{glyph[0], glyph[1], glyph[2], glyph[3], glyph[4], glyph[5]},
                        width, state->getFontSize(), text_, face(state->getFont()));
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

  // The font's face by its name; a font without one (a Type3 font, say) by its object.
  std::uint32_t face(const std::shared_ptr<GfxFont>& font) {
    if (!font) return 0;
    if (font == face_font_) return face_;
    face_font_ = font;
    const std::optional<std::string>& name = font->getName();
    if (name && !name->empty()) {
      face_ = face_key(*name);
    } else {
      const Ref id = *font->getID();
      face_ = face_key("#" + std::to_string(id.num) + " " + std::to_string(id.gen));
    }
    return face_;
  }

  void end_span() {
    if (!in_span_) return;
    in_span_ = false;
    sink_->end_span(span_first_, span_text_);
  }

  void check_font(const GfxFont* font) {
    if (!font || font == checked_font_) return;
    checked_font_ = font;
    const FontRef key{font->getTag(), *font->getID()};
    if (std::binary_search(shared_->begin(), shared_->end(), key) &&
        !std::binary_search(own_->begin(), own_->end(), key)) {
      borrowed_ = true;
    }
  }

  GlyphCollector* sink_ = nullptr;
  const FontRefs* shared_ = nullptr;
  const FontRefs* own_ = nullptr;
  const GfxFont* checked_font_ = nullptr;  // fonts stay alive for the page, so a seen one is known
  std::shared_ptr<GfxFont> face_font_;     // the font face_ was worked out for, held so no other
                                           // font can take its address
  std::uint32_t face_ = 0;
  bool borrowed_ = false;
  PDFRectangle box_;
  std::uint32_t number_ = 0;
  std::optional<Affine> to_default_;
  Affine ctm_{};           // the CTM to_page_ was worked out for
  Affine to_page_{};       // ctm_ x to_default_
  std::string text_;       // the glyph's text, kept for its storage
  std::string span_text_;  // the open span's actual text
  std::size_t span_first_ = 0;
  bool in_span_ = false;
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
  // An interpreter whose resources hold fonts that several pages name, and those fonts: each
  // such page is drawn through it as a form, so its fonts are not built again (see
  // display_pages). Fonts that later pages add go on a further resource level each. Declared
  // last: it refers to the device and the document.
  std::vector<Object> shared_resources;
  FontRefs shared_fonts;
  std::unique_ptr<Gfx> shared_gfx;
  // The document's page n is poppler's page poppler_pages[n - 1] (0: one poppler does not hold).
  // Empty while the two agree, as they do unless the page tree names something that is not a
  // page, or a node above the entry: poppler then leaves that entry out and numbers the pages
  // after it one lower.
  std::vector<int> poppler_pages;
  bool numbered = false;  // poppler_pages is worked out
  // How often poppler rebuilt the cross-reference table by scanning the file, which it does
  // when an entry does not lead to its object.
  int tables_rebuilt = 0;

  // Told to the document as it is loaded.
  std::function<void()> on_table_rebuilt() {
    return [this] { ++tables_rebuilt; };
  }
};

void PdfDocument::ImplDeleter::operator()(Impl* impl) const {
  delete impl;
}

PdfDocument::PdfDocument(std::unique_ptr<Impl, ImplDeleter> impl) : impl_(std::move(impl)) {}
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
  return PdfDocument(std::unique_ptr<PdfDocument::Impl, PdfDocument::ImplDeleter>(impl.release()));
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

// The fonts a page's resources name, when each is an indirect object: the pages of a book
// name the same few font objects, which are then worth building once. Nothing when the page
// has no resources or names a font written inside its dictionary.
std::optional<FontRefs> own_font_refs(Page& page) {
  Dict* resources = page.getResourceDict();
  if (!resources) return std::nullopt;
  Object fonts = resources->lookup("Font");
  FontRefs refs;
  if (fonts.isNull()) return refs;
  if (!fonts.isDict()) return std::nullopt;
  Dict* dict = fonts.getDict();
  for (int i = 0; i < dict->getLength(); ++i) {
    const Object& value = dict->getValNF(i);
    if (!value.isRef()) return std::nullopt;
    refs.emplace_back(dict->getKey(i), value.getRef());
  }
  std::sort(refs.begin(), refs.end());
  auto same_name = [](const FontRef& a, const FontRef& b) { return a.first == b.first; };
  if (std::adjacent_find(refs.begin(), refs.end(), same_name) != refs.end()) return std::nullopt;
  return refs;
}

// Whether the page's own fonts can come from a shared set: the document has no optional
// content (whose visibility state the shared interpreter would carry from page to page) and the
// page's annotations, which are drawn in the page's own space, are links without appearance
// streams, which draw no text.
std::optional<FontRefs> shareable_fonts(PDFDoc& pdf, Page& page) {
  if (pdf.getCatalog()->getOptContentConfig()) return std::nullopt;
  for (Annot* annot : page.getAnnots()->getAnnots()) {
    if (annot->getType() != Annot::typeLink || !annot->getAppearance().isNull()) {
      return std::nullopt;
    }
  }
  return own_font_refs(page);
}

// Adds `more` to `into` unless a name in both stands for different objects.
bool merge_fonts(FontRefs& into, const FontRefs& more) {
  FontRefs merged;
  auto by_name = [](const FontRef& a, const FontRef& b) { return a.first < b.first; };
  std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(merged),
                 by_name);
  for (const FontRef& font : more) {
    if (!std::binary_search(merged.begin(), merged.end(), font)) return false;
  }
  into = std::move(merged);
  return true;
}

Object font_resources(XRef* xref, const FontRefs& fonts) {
  auto* font_dict = new Dict(xref);
  for (const auto& [name, ref] : fonts) font_dict->add(name.c_str(), Object(ref));
  auto* resources = new Dict(xref);
  resources->add("Font", Object(font_dict));
  return Object(resources);
}

// Makes the shared interpreter hold `fonts`: on top of the fonts it has when no name in both
// stands for different objects and the whole stays small, else afresh.
void share_fonts(PDFDoc& pdf, PdfDocument::Impl& impl, FontRefs fonts) {
  constexpr std::size_t kMostSharedFonts = 256;
  XRef* xref = pdf.getXRef();
  FontRefs all = impl.shared_fonts;
  if (impl.shared_gfx && merge_fonts(all, fonts) && all.size() <= kMostSharedFonts) {
    FontRefs added;
    std::set_difference(all.begin(), all.end(), impl.shared_fonts.begin(), impl.shared_fonts.end(),
                        std::back_inserter(added));
    if (added.empty()) return;
    impl.shared_resources.push_back(font_resources(xref, added));
    impl.shared_gfx->pushResources(impl.shared_resources.back().getDict());
    impl.shared_fonts = std::move(all);
    return;
  }
  impl.shared_gfx.reset();
  impl.shared_resources.clear();
  impl.shared_resources.push_back(font_resources(xref, fonts));
  impl.shared_fonts = std::move(fonts);
  // A sub-page interpreter over a unit box starts from the identity CTM, so each page's own
  // CTM, given as the form matrix, reaches the device unchanged.
  const PDFRectangle unit(0, 0, 1, 1);
  impl.shared_gfx = std::make_unique<Gfx>(&pdf, &impl.device,
                                          impl.shared_resources.front().getDict(), &unit, nullptr);
}

// The leaves of the page tree in page order, up to `count` of them: each page object, or
// nothing where the tree names something that is not a page dictionary. An entry naming a node
// above it (a loop) stands where a page was meant to be: poppler passes it over, so here it is a
// page that poppler does not hold, and the pages after it keep their places.
std::vector<std::optional<Ref>> page_tree_leaves(PDFDoc& pdf, int count) {
  std::vector<std::optional<Ref>> leaves;
  XRef* xref = pdf.getXRef();
  const Object catalog = xref->getCatalog();
  if (!catalog.isDict()) return leaves;
  const Object& root = catalog.dictLookupNF("Pages");
  const Object top = root.isRef() ? xref->fetch(root.getRef()) : root.copy();
  if (!top.isDict()) return leaves;
  struct Level {
    Object kids;
    int node = 0;  // the node's object number, as poppler compares them; 0 when it is direct
    int next = 0;
  };
  std::vector<Level> path;
  path.push_back({top.dictLookup("Kids"), root.isRef() ? root.getRefNum() : 0});
  auto above = [&path](int number) {
    return std::any_of(path.begin(), path.end(), [&](const Level& l) { return l.node == number; });
  };
  while (!path.empty() && std::cmp_less(leaves.size(), count)) {
    Level& level = path.back();
    if (!level.kids.isArray() || level.next >= level.kids.arrayGetLength()) {
      path.pop_back();
      continue;
    }
    const Object& entry = level.kids.arrayGetNF(level.next++);
    if (!entry.isRef() || above(entry.getRefNum())) {
      leaves.emplace_back();
      continue;
    }
    const Object kid = xref->fetch(entry.getRef());
    if (kid.isDict("Page") || (kid.isDict() && !kid.getDict()->hasKey("Kids"))) {
      leaves.emplace_back(entry.getRef());
    } else if (kid.isDict()) {
      path.push_back({kid.dictLookup("Kids"), entry.getRefNum()});
    } else {
      leaves.emplace_back();
    }
  }
  return leaves;
}

// Works out poppler_pages once per handle. poppler reads the whole page tree for its last
// page; only when that met damage, or left pages out, is the tree walked again here, and each
// page poppler holds matched to its place by its object. Where the walk and poppler's pages do
// not match one for one, poppler's numbering stands.
void number_pages(PdfDocument::Impl& impl) {
  if (impl.numbered) return;
  impl.numbered = true;
  PDFDoc& pdf = *impl.doc;
  const int count = pdf.getNumPages();
  if (count <= 0) return;
  const std::uint64_t reports = damage_reports;
  if (pdf.getPage(count) != nullptr && damage_reports == reports) return;

  std::map<Ref, std::vector<int>> held;  // page object -> poppler's numbers for it, descending
  for (int k = count; k >= 1; --k) {
    if (Page* page = pdf.getPage(k)) held[page->getRef()].push_back(k);
  }
  std::vector<int> numbers;
  for (const std::optional<Ref>& leaf : page_tree_leaves(pdf, count)) {
    auto it = leaf ? held.find(*leaf) : held.end();
    if (it == held.end() || it->second.empty()) {
      numbers.push_back(0);
      continue;
    }
    numbers.push_back(it->second.back());
    it->second.pop_back();
  }
  numbers.resize(static_cast<std::size_t>(count), 0);
  for (const auto& [ref, left] : held) {
    if (!left.empty()) return;  // a page the walk did not find
  }
  impl.poppler_pages = std::move(numbers);
}

// The document's page n as poppler holds it, or null.
Page* document_page(PdfDocument::Impl& impl, std::uint32_t n) {
  if (impl.poppler_pages.empty()) return impl.doc->getPage(static_cast<int>(n));
  if (n < 1 || n > impl.poppler_pages.size()) return nullptr;
  const int k = impl.poppler_pages[n - 1];
  return k > 0 ? impl.doc->getPage(k) : nullptr;
}

// Whether the page names contents that cannot be read as content streams: an object the file
// does not hold, or one that is not a stream (a font dictionary, say). Such a page is drawn
// blank, and not always with a report: poppler finds a missing object absent without a word once
// it has rebuilt its cross-reference table, and drawing over shared fonts passes contents that
// are no stream by.
bool contents_unreadable(PDFDoc& pdf, Page& page) {
  const Object contents = page.getContents();
  if (contents.isStream()) return false;
  if (contents.isArray()) {
    for (int i = 0; i < contents.arrayGetLength(); ++i) {
      if (!contents.arrayGet(i).isStream()) return true;
    }
    return false;
  }
  if (!contents.isNull()) return true;
  const Object dict = pdf.getXRef()->fetch(page.getRef());
  return dict.isDict() && !dict.dictLookupNF("Contents").isNull();
}

// Draws the page as PDFDoc::displayPage would (its starting state, its CTM, its resources),
// but with its fonts found in the shared interpreter's resources. False when the page showed
// text in a shared font that it does not name itself; its glyphs are then suspect.
bool display_over_shared_fonts(PdfDocument::Impl& impl, Page& page, std::uint32_t n,
                               GlyphCollector& collector, const FontRefs& own) {
  PDFDoc& pdf = *impl.doc;
  XRef* xref = pdf.getXRef();
  int rotate = page.getRotate();
  if (rotate >= 360) rotate -= 360;
  if (rotate < 0) rotate += 360;
  PDFRectangle box;
  bool crop = false;
  page.makeBox(72, 72, rotate, true, impl.device.upsideDown(), -1, -1, -1, -1, &box, &crop);
  GfxState start(72, 72, &box, rotate, impl.device.upsideDown());

  impl.device.set_page(collector, *page.getMediaBox(), n);
  impl.device.set_fonts(impl.shared_fonts, own);
  impl.device.startPage(0, &start, xref);
  Object contents = page.getContents();
  if (contents.isArray() || contents.isStream()) {
    Dict* resources = page.getResourceDict()->copy(xref);
    Object hold(resources);
    resources->remove("Font");
    const double bbox[4] = {box.x1, box.y1, box.x2, box.y2};
    impl.shared_gfx->drawForm(&contents, resources, start.getCTM(), bbox);
  }
  impl.device.endPage();  // as displayPage ends it
  return !impl.device.borrowed_font();
}

// Draws page n into the collector, over the shared fonts when `fonts` says it can; true when
// poppler reported damage while drawing it.
bool draw_page(PdfDocument::Impl& impl, Page& page, std::uint32_t n, GlyphCollector& collector,
               const std::optional<FontRefs>& fonts) {
  const std::size_t before = collector.glyphs.size();
  std::optional<PageReports> reports(std::in_place);
  const bool drawn = fonts && display_over_shared_fonts(impl, page, n, collector, *fonts);
  if (!drawn) {
    reports.emplace();  // only the drawing that counts
    collector.glyphs.resize(before);
    impl.device.set_page(collector, *page.getMediaBox(), n);
    page.display(&impl.device, 72, 72, 0, true, false, false);
  }
  return reports->any();
}

// Pages first..last, in order. Pages whose fonts can be shared are drawn over one set of
// fonts kept by the handle and grown as pages name more: building a page's fonts, which means
// reading and decoding each embedded font program, was most of the work on books from TeX and
// groff. The rest go through PDFDoc::displayPage. A page in which poppler met damage is noted in
// the collector's partial_pages.
Status display_pages(PdfDocument::Impl& impl, GlyphCollector& collector, std::uint32_t first,
                     std::uint32_t last) {
  PDFDoc& pdf = *impl.doc;
  number_pages(impl);
  first = std::max<std::uint32_t>(first, 1);
  std::vector<std::optional<FontRefs>> own;
  FontRefs wanted;
  for (std::uint32_t n = first; n <= last; ++n) {
    Page* page = document_page(impl, n);
    own.push_back(page ? shareable_fonts(pdf, *page) : std::nullopt);
    if (own.back() && !merge_fonts(wanted, *own.back())) own.back().reset();
  }
  if (std::any_of(own.begin(), own.end(), [](const auto& o) { return o.has_value(); })) {
    share_fonts(pdf, impl, std::move(wanted));
  }

  for (std::uint32_t n = first; n <= last; ++n) {
    Page* page = document_page(impl, n);
    if (!page) return fail("page " + std::to_string(n) + " cannot be read");
    const std::size_t before = collector.glyphs.size();
    const int tables_rebuilt = impl.tables_rebuilt;
    bool damaged = draw_page(impl, *page, n, collector, own[n - first]);
    // poppler rebuilt its cross-reference table meanwhile: what it said while reading at the
    // old table's wrong places is moot, and the page is drawn again over the new one.
    if (impl.tables_rebuilt != tables_rebuilt) {
      collector.glyphs.resize(before);
      damaged = draw_page(impl, *page, n, collector, own[n - first]);
    }
    if (damaged || contents_unreadable(pdf, *page)) collector.partial_pages.push_back(n);
  }
  return {};
}

}  // namespace

Result<PdfDocument> open_pdf_file(const std::filesystem::path& path) {
  ensure_library();
  last_library_message.clear();
  return guarded("", [&]() -> Result<PdfDocument> {
    auto impl = std::make_unique<PdfDocument::Impl>();
    impl->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path.string()), std::nullopt,
                                         std::nullopt, nullptr, impl->on_table_rebuilt());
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
    impl->doc = std::make_unique<PDFDoc>(stream, std::nullopt, std::nullopt, nullptr,
                                         impl->on_table_rebuilt());  // takes the stream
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

// The module's one entry point; everything else in it stays inside.
extern "C" [[gnu::visibility("default")]] const zelt::pdf::PopplerCalls* zelt_poppler_calls() {
  using namespace zelt::pdf;
  static const PopplerCalls calls = {
      .open_file = open_pdf_file,
      .open_bytes = open_pdf_bytes,
      .free_doc = [](PdfDocument::Impl* impl) { delete impl; },
      .page_count = [](const PdfDocument& doc) { return doc.page_count(); },
      .info_bytes = pdf_info_bytes,
      .collect_page_glyphs = collect_page_glyphs,
      .plain_text_file = pdf_plain_text_file,
      .plain_text_bytes = pdf_plain_text_bytes,
  };
  return &calls;
}
