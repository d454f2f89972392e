#include "pdf/page_glyphs.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

namespace zelt::pdf {

namespace {

// Reads each page into a collector of its own and hands it to `take(page, collector)`, from
// up to `threads` workers, so pages arrive in no set order; `take` may move from it. Each
// worker empties and reuses its collector, so its glyph storage grows once, not on every
// page. A page that cannot be read is not taken; the answer holds each page's failure (empty
// for a page read), by page number less one.
template <class Take>
std::vector<std::string> read_pages_apart(const PdfDocument& doc, const PdfOpener& open_more,
                                          unsigned threads, Take take) {
  const std::uint32_t pages = doc.page_count();
  std::vector<std::string> errors(pages);
  std::atomic<std::uint32_t> next{1};
  auto work = [&](const PdfDocument& handle) {
    GlyphCollector page;
    for (;;) {
      std::uint32_t n = next.fetch_add(1);
      if (n > pages) return;
      page.glyphs.clear();
      page.page_sizes.clear();
      page.partial_pages.clear();
      auto status = collect_page_glyphs(handle, page, n, n);
      if (!status) {
        errors[n - 1] = std::move(status.error());
        continue;
      }
      take(n, page);
    }
  };
  {
    std::vector<std::jthread> workers;
    unsigned extra = std::min<unsigned>(threads, pages) - 1;
    for (unsigned i = 0; i < extra; ++i) {
      try {
        workers.emplace_back([&] {
          if (auto handle = open_more()) work(*handle);
        });
      } catch (const std::system_error&) {
        break;  // no more threads: the ones running (and this one) take the rest
      }
    }
    work(doc);
  }  // joins the workers
  return errors;
}

bool one_reader(const PdfDocument& doc, const PdfOpener& open_more, unsigned threads) {
  return threads <= 1 || doc.page_count() <= 1 || !open_more;
}

}  // namespace

Result<GlyphCollector> collect_document_glyphs(const PdfDocument& doc, const PdfOpener& open_more,
                                               unsigned threads) {
  const std::uint32_t pages = doc.page_count();
  GlyphCollector all;
  if (one_reader(doc, open_more, threads)) {
    ZELT_TRY_STATUS(collect_page_glyphs(doc, all, 1, pages));
    return all;
  }

  // One collector per page, merged in page order afterwards: the order of the glyphs then does
  // not depend on which worker read which page.
  std::vector<GlyphCollector> per_page(pages);
  auto errors = read_pages_apart(doc, open_more, threads, [&](std::uint32_t n, auto& page) {
    per_page[n - 1] = std::move(page);
  });
  // The first page in page order that failed, as one reader would have stopped there.
  for (std::string& error : errors) {
    if (!error.empty()) return fail(std::move(error));
  }
  std::size_t total = 0;
  for (const auto& part : per_page) total += part.glyphs.size();
  all.glyphs.reserve(total);
  for (auto& part : per_page) merge_collectors(all, std::move(part));
  return all;
}

Result<DocumentLines> collect_document_lines(const PdfDocument& doc, const PdfOpener& open_more,
                                             unsigned threads) {
  const std::uint32_t pages = doc.page_count();
  DocumentLines out;
  if (one_reader(doc, open_more, threads)) {
    // One collector throughout, as collect_document_glyphs reads on one thread; its glyphs are
    // emptied after each page.
    GlyphCollector collector;
    for (std::uint32_t n = 1; n <= pages; ++n) {
      if (!collect_page_glyphs(doc, collector, n, n)) {
        out.unreadable_pages.push_back(n);
        collector.glyphs.clear();
        continue;
      }
      // Read in part: named, and what could be read is kept.
      if (!collector.partial_pages.empty()) out.unreadable_pages.push_back(n);
      collector.partial_pages.clear();
      std::vector<PdfLine> lines = build_lines(collector.glyphs);
      out.lines.insert(out.lines.end(), std::make_move_iterator(lines.begin()),
                       std::make_move_iterator(lines.end()));
      collector.glyphs.clear();
    }
    out.page_sizes = std::move(collector.page_sizes);
    return out;
  }

  // Each page's lines and size kept apart and joined in page order afterwards, as its glyphs
  // would be.
  std::vector<std::vector<PdfLine>> per_page(pages);
  std::vector<std::map<std::uint32_t, std::pair<double, double>>> sizes(pages);
  std::vector<char> partial(pages, 0);
  auto errors = read_pages_apart(doc, open_more, threads, [&](std::uint32_t n, auto& page) {
    per_page[n - 1] = build_lines(page.glyphs);
    sizes[n - 1] = std::move(page.page_sizes);
    partial[n - 1] = page.partial_pages.empty() ? 0 : 1;
  });
  for (std::uint32_t n = 1; n <= pages; ++n)
    if (!errors[n - 1].empty() || partial[n - 1] != 0) out.unreadable_pages.push_back(n);
  std::size_t total = 0;
  for (const auto& lines : per_page) total += lines.size();
  out.lines.reserve(total);
  for (std::uint32_t n = 0; n < pages; ++n) {
    out.lines.insert(out.lines.end(), std::make_move_iterator(per_page[n].begin()),
                     std::make_move_iterator(per_page[n].end()));
    std::vector<PdfLine>().swap(per_page[n]);
    for (auto& [number, size] : sizes[n]) out.page_sizes[number] = size;
  }
  return out;
}

unsigned glyph_workers(std::uint32_t pages) {
  constexpr unsigned kMostWorkers = 4;  // beyond this, memory traffic eats the gain
  constexpr std::uint32_t kPagesPerWorker = 8;
  unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<unsigned>(pages / kPagesPerWorker, 1, std::min(kMostWorkers, hardware));
}

}  // namespace zelt::pdf
