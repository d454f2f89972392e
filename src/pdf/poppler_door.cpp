// The calls of poppler_adapter.hpp as the program makes them: each goes through the table of
// the PDF module, loaded by the first.

#include <string>
#include <system_error>

#include "pdf/poppler_module.hpp"
#include "util/loaded_library.hpp"

namespace zelt::pdf {
namespace {

namespace fs = std::filesystem;

// Next to the program first: the build tree keeps programs, tests and the module together.
// Then where an install put it relative to the program, so a tree installed under another
// prefix than the configured one still finds its module; then the configured folder.
fs::path module_path() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path bin = program.parent_path();
    for (const fs::path& candidate :
         {bin / kPopplerModuleName, bin.parent_path() / ZELT_MODULE_RELDIR / kPopplerModuleName}) {
      if (fs::exists(candidate, ec)) return candidate;
    }
  }
  return fs::path(ZELT_MODULE_DIR) / kPopplerModuleName;
}

Result<const PopplerCalls*> load() {
  const fs::path path = module_path();
  // Kept for the life of the process: documents and the library's global state live in it.
  auto handle = open_library(path.string());
  if (!handle) return fail("PDF support could not be loaded: " + handle.error());
  const PopplerCalls* (*entry)() = nullptr;
  LibrarySymbols(*handle).bind(entry, kPopplerModuleEntry);
  if (entry == nullptr) return fail("PDF support could not be loaded: " + path.string());
  return entry();
}

// A document exists only once the module gave it, so its calls find the module loaded.
const PopplerCalls& loaded() {
  return **poppler_module();
}

}  // namespace

Result<const PopplerCalls*> poppler_module() {
  static const Result<const PopplerCalls*> calls = load();
  return calls;
}

void PdfDocument::ImplDeleter::operator()(Impl* impl) const {
  loaded().free_doc(impl);
}

PdfDocument::PdfDocument(std::unique_ptr<Impl, ImplDeleter> impl) : impl_(std::move(impl)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::uint32_t PdfDocument::page_count() const {
  return loaded().page_count(*this);
}

Result<PdfDocument> open_pdf_file(const std::filesystem::path& path) {
  ZELT_TRY(const PopplerCalls* calls, poppler_module());
  return calls->open_file(path);
}

Result<PdfDocument> open_pdf_bytes(std::shared_ptr<const std::string> bytes) {
  ZELT_TRY(const PopplerCalls* calls, poppler_module());
  return calls->open_bytes(std::move(bytes));
}

std::optional<std::string> pdf_info_bytes(const PdfDocument& doc, std::string_view key) {
  return loaded().info_bytes(doc, key);
}

Status collect_page_glyphs(const PdfDocument& doc, GlyphCollector& collector, std::uint32_t first,
                           std::uint32_t last) {
  return loaded().collect_page_glyphs(doc, collector, first, last);
}

Result<std::string> pdf_plain_text_file(const std::filesystem::path& path) {
  auto calls = poppler_module();
  if (!calls) return fail("PDF error: " + calls.error());
  return (*calls)->plain_text_file(path);
}

Result<std::string> pdf_plain_text_bytes(std::string_view bytes) {
  auto calls = poppler_module();
  if (!calls) return fail("PDF error: " + calls.error());
  return (*calls)->plain_text_bytes(bytes);
}

}  // namespace zelt::pdf
