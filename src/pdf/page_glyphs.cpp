#include "pdf/page_glyphs.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace zelt::pdf {

Result<GlyphCollector> collect_document_glyphs(const PdfDocument& doc, const PdfOpener& open_more,
                                               unsigned threads) {
  const std::uint32_t pages = doc.page_count();
  GlyphCollector all;
  if (threads <= 1 || pages <= 1 || !open_more) {
    ZELT_TRY_STATUS(collect_page_glyphs(doc, all, 1, pages));
    return all;
  }

  // One collector per page, merged in page order afterwards: the order of the glyphs then does
  // not depend on which worker read which page.
  std::vector<GlyphCollector> per_page(pages);
  std::vector<std::string> errors(pages);
  std::atomic<std::uint32_t> next{1};
  std::atomic<bool> failed{false};
  auto work = [&](const PdfDocument& handle) {
    for (;;) {
      std::uint32_t n = next.fetch_add(1);
      if (n > pages || failed.load()) return;
      auto status = collect_page_glyphs(handle, per_page[n - 1], n, n);
      if (!status) {
        errors[n - 1] = std::move(status.error());
        failed = true;
      }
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
  std::size_t total = 0;
  for (std::uint32_t n = 0; n < pages; ++n) {
    if (!errors[n].empty()) return fail(std::move(errors[n]));
    total += per_page[n].glyphs.size();
  }
  all.glyphs.reserve(total);
  for (auto& part : per_page) merge_collectors(all, std::move(part));
  return all;
}

unsigned glyph_workers(std::uint32_t pages) {
  constexpr unsigned kMostWorkers = 4;  // beyond this, memory traffic eats the gain
  constexpr std::uint32_t kPagesPerWorker = 8;
  unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<unsigned>(pages / kPagesPerWorker, 1, std::min(kMostWorkers, hardware));
}

}  // namespace zelt::pdf
