#pragma once
// poppler and the libraries under it (fonts, images, colour, NSS: a couple of dozen) live in a
// module of their own, loaded on the first PDF: most runs of the program never read one, and
// loading them at start cost every run milliseconds. The module hands over the calls of
// poppler_adapter.hpp as a table; the program's own definitions of those calls go through it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/poppler_adapter.hpp"

namespace zelt::pdf {

struct PopplerCalls {
  Result<PdfDocument> (*open_file)(const std::filesystem::path& path);
  Result<PdfDocument> (*open_bytes)(std::shared_ptr<const std::string> bytes);
  void (*free_doc)(PdfDocument::Impl* impl);
  std::uint32_t (*page_count)(const PdfDocument& doc);
  std::optional<std::string> (*info_bytes)(const PdfDocument& doc, std::string_view key);
  Status (*collect_page_glyphs)(const PdfDocument& doc, GlyphCollector& collector,
                                std::uint32_t first, std::uint32_t last);
  Result<std::string> (*plain_text_file)(const std::filesystem::path& path);
  Result<std::string> (*plain_text_bytes)(std::string_view bytes);
};

// The module's file name, and the name of its entry point: a C function without arguments
// that returns the table.
inline constexpr const char* kPopplerModuleName = "zelt-pdf-poppler.so";
inline constexpr const char* kPopplerModuleEntry = "zelt_poppler_calls";

// The table, from the module next to the program (as in the build tree) or in the installed
// module folder, loaded by the first call; later calls give the same table or the same error.
Result<const PopplerCalls*> poppler_module();

}  // namespace zelt::pdf
