#pragma once
// Glyphs or text lines of a whole document, optionally read by several workers at once, each
// with its own document handle (a handle serves one thread).

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "pdf/glyph_collector.hpp"
#include "pdf/poppler_adapter.hpp"
#include "util/result.hpp"

namespace zelt::pdf {

// Opens one more handle on the same document, for one more worker.
using PdfOpener = std::function<Result<PdfDocument>()>;

// Every page of `doc` into one collector, in page order. With `threads` above 1, pages are
// shared out among that many workers (the calling thread with `doc`, the others with handles
// from `open_more`); the result equals the one-thread result. A worker whose handle cannot be
// opened or started simply takes no pages.
Result<GlyphCollector> collect_document_glyphs(const PdfDocument& doc, const PdfOpener& open_more,
                                               unsigned threads);

// The text lines of every page of a document and the pages' sizes.
struct DocumentLines {
  std::vector<PdfLine> lines;  // pages ascending, lines in the order they were started
  std::map<std::uint32_t, std::pair<double, double>> page_sizes;  // page -> (width, height)
  // Ascending: pages the library could not read whole, by their place in the document.
  std::vector<std::uint32_t> unreadable_pages;
};

// The same as build_lines over collect_document_glyphs, but each page's glyphs are turned into
// lines as soon as the page is read and then dropped: a long book's glyphs take many times the
// memory of its lines. A page that cannot be read (a damaged page tree) is left out and named in
// unreadable_pages; a page read only in part (damaged content) keeps what was read and is named
// there too; the others are read as ever.
Result<DocumentLines> collect_document_lines(const PdfDocument& doc, const PdfOpener& open_more,
                                             unsigned threads);

// How many workers pay for a document of `pages` pages. Measured (bench/pdf_glyphs_bench.cpp, a
// 140-page text document): 1 worker 295 ms, 2 165 ms, 4 120 ms, 8 139 ms; opening one more
// handle costs about 2 ms, so short documents stay on one thread.
unsigned glyph_workers(std::uint32_t pages);

}  // namespace zelt::pdf
