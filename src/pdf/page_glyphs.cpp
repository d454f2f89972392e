#include "pdf/page_glyphs.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace zelt::pdf {

namespace {

// How many pages a worker takes at a time. Pages of one take are drawn over one set of fonts
// (see collect_page_glyphs), so longer takes build fonts less often; shorter ones share the
// pages out more evenly at the end.
std::uint32_t pages_per_take(std::uint32_t pages, unsigned threads) {
  constexpr std::uint32_t kMostPagesPerTake = 16;
  constexpr std::uint32_t kTakesPerWorker = 4;
  return std::clamp<std::uint32_t>(pages / (std::max(threads, 1u) * kTakesPerWorker), 1,
                                   kMostPagesPerTake);
}

// Reads runs of pages, each into a collector of its own, and hands them to
// `take(first, collector)`, from up to `threads` workers, so runs arrive in no set order. On
// failure, the reason of the first page (in page order) that failed.
template <class Take>
Status read_pages_apart(const PdfDocument& doc, const PdfOpener& open_more, unsigned threads,
                        Take take) {
  const std::uint32_t pages = doc.page_count();
  const std::uint32_t step = pages_per_take(pages, threads);
  std::vector<std::string> errors((pages + step - 1) / step);
  std::atomic<std::uint32_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&](const PdfDocument& handle) {
    for (;;) {
      std::uint32_t run = next.fetch_add(1);
      std::uint32_t first = run * step + 1;
      if (first > pages || failed.load()) return;
      GlyphCollector part;
      auto status = collect_page_glyphs(handle, part, first, std::min(pages, first + step - 1));
      if (!status) {
        errors[run] = std::move(status.error());
        failed = true;
        return;
      }
      take(first, std::move(part));
    }
  };
  {
    std::vector<std::jthread> workers;
    const std::size_t runs = errors.size();
    unsigned extra = open_more && runs > 1 ? std::min<std::size_t>(threads, runs) - 1 : 0;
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
  for (std::string& error : errors) {
    if (!error.empty()) return fail(std::move(error));
  }
  return {};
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

  // One collector per run of pages, merged in page order afterwards: the order of the glyphs
  // then does not depend on which worker read which pages.
  std::map<std::uint32_t, GlyphCollector> parts;
  std::mutex parts_lock;
  ZELT_TRY_STATUS(read_pages_apart(doc, open_more, threads, [&](std::uint32_t first, auto&& part) {
    std::lock_guard lock(parts_lock);
    parts[first] = std::move(part);
  }));
  std::size_t total = 0;
  for (const auto& [first, part] : parts) total += part.glyphs.size();
  all.glyphs.reserve(total);
  for (auto& [first, part] : parts) merge_collectors(all, std::move(part));
  return all;
}

Result<DocumentLines> collect_document_lines(const PdfDocument& doc, const PdfOpener& open_more,
                                             unsigned threads) {
  // Each run's lines and page sizes kept apart and joined in page order afterwards, as its
  // glyphs would be; a run's glyphs are dropped as soon as its lines are built.
  struct Part {
    std::vector<PdfLine> lines;
    std::map<std::uint32_t, std::pair<double, double>> sizes;
  };
  std::map<std::uint32_t, Part> parts;
  std::mutex parts_lock;
  if (one_reader(doc, open_more, threads)) threads = 1;
  ZELT_TRY_STATUS(read_pages_apart(doc, open_more, threads, [&](std::uint32_t first, auto&& run) {
    Part part{build_lines(run.glyphs), std::move(run.page_sizes)};
    std::lock_guard lock(parts_lock);
    parts[first] = std::move(part);
  }));
  DocumentLines out;
  std::size_t total = 0;
  for (const auto& [first, part] : parts) total += part.lines.size();
  out.lines.reserve(total);
  for (auto& [first, part] : parts) {
    out.lines.insert(out.lines.end(), std::make_move_iterator(part.lines.begin()),
                     std::make_move_iterator(part.lines.end()));
    std::vector<PdfLine>().swap(part.lines);
    out.page_sizes.merge(part.sizes);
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
