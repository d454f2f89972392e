#include "pdf/pdf_reader.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "parse/plain_text.hpp"
#include "pdf/info_string.hpp"
#include "pdf/layout_blocks.hpp"
#include "pdf/page_glyphs.hpp"
#include "pdf/poppler_adapter.hpp"

namespace zelt {

namespace {

// Every failure here is silent: the plain-text road gets its chance and speaks for both.
std::optional<DocBlocks> read_layout(const std::filesystem::path& path,
                                     const std::string& default_title, bool skip_headers) {
  try {
    auto doc = pdf::open_pdf_file(path);
    if (!doc) return std::nullopt;
    pdf::PdfLayoutInput input;
    input.info_title = pdf::pdf_info_string(*doc, "Title");
    input.info_author = pdf::pdf_info_string(*doc, "Author");
    input.threads = pdf::glyph_workers(doc->page_count());
    auto lines = pdf::collect_document_lines(
        *doc, [&] { return pdf::open_pdf_file(path); }, input.threads);
    if (!lines) return std::nullopt;
    input.lines = std::move(lines->lines);
    input.page_sizes = std::move(lines->page_sizes);
    auto blocks = pdf::pdf_layout_blocks(std::move(input), skip_headers, default_title);
    if (blocks) blocks->unreadable_pages = std::move(lines->unreadable_pages);
    return blocks;
  } catch (const std::exception&) {
    return std::nullopt;  // out of memory on a hostile file: the fallback may still do
  }
}

}  // namespace

Result<DocBlocks> parse_pdf(const std::filesystem::path& path, const std::string& default_title,
                            bool skip_headers) {
  std::optional<DocBlocks> blocks = read_layout(path, default_title, skip_headers);
  if (blocks && !blocks->blocks.empty()) return std::move(*blocks);
  ZELT_TRY(std::string text, pdf::pdf_plain_text_file(path));
  return parse_plain_text(text, default_title);
}

}  // namespace zelt
