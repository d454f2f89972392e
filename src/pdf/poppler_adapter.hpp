#pragma once
// The one door to the PDF library: loading a document, the raw strings of its information
// dictionary, interpreting pages into a GlyphCollector, and the plain text of a whole file.
// poppler's core API changes between releases, so nothing else includes its headers. The
// library lives in a module of its own, loaded on the first call (see poppler_module.hpp).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/glyph_collector.hpp"
#include "util/result.hpp"

namespace zelt::pdf {

// A loaded document. One handle serves one thread at a time; to read pages in parallel, open
// one handle per thread. A handle keeps what it built for the pages it read (the fonts they
// name, colour spaces), so later pages read through it cost less.
class PdfDocument {
 public:
  struct Impl;
  // Frees the handle's state in the module that made it.
  struct ImplDeleter {
    void operator()(Impl* impl) const;
  };
  explicit PdfDocument(std::unique_ptr<Impl, ImplDeleter> impl);
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  std::uint32_t page_count() const;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl, ImplDeleter> impl_;
};

// Loads a document. An encrypted one opens when its user password is empty; one that needs a
// password, or that cannot be read, gives the library's reason.
Result<PdfDocument> open_pdf_file(const std::filesystem::path& path);
// The same from bytes in memory; the document keeps the bytes alive.
Result<PdfDocument> open_pdf_bytes(std::shared_ptr<const std::string> bytes);

// The raw bytes of the string stored under `key` ("Title", "Author") in the document information
// dictionary: the trailer's Info entry, direct or reached through at most 128 further
// references. Nothing when there is no such dictionary, no such entry, the entry is not a
// string (a reference to a string is not followed) or the string is empty.
std::optional<std::string> pdf_info_bytes(const PdfDocument& doc, std::string_view key);

// Interprets pages first..last (from 1, inclusive, clamped to the document) in page order into
// the collector: each page's start with its media box, each glyph with its text rendering
// matrix in default user space, its width for a font size of 1, its font size and its text.
// The result does not depend on which pages the handle read before.
Status collect_page_glyphs(const PdfDocument& doc, GlyphCollector& collector, std::uint32_t first,
                           std::uint32_t last);

// The plain text of all pages in page order, the library's own extraction. An encrypted file is
// decrypted with the empty user password. Failures read "PDF error: " and the library's reason.
Result<std::string> pdf_plain_text_file(const std::filesystem::path& path);
Result<std::string> pdf_plain_text_bytes(std::string_view bytes);

}  // namespace zelt::pdf
