// Saving a large cloud original: 500 MiB from a loopback server through download_original_file.
// The file streams to disk, so the peak resident memory the download adds stays small whatever
// the file's size (the figure is the rise of the process's peak over its size before).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "commands/cloud.hpp"
#include "loopback_stream.hpp"
#include "state/app_state.hpp"
#include "support/token_protectors.hpp"

namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t kFileBytes = 500ull << 20;

void BM_SaveA500MiBOriginal(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("zelt-download-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  zelt::bench::LoopbackStream server(kFileBytes);
  auto app = zelt::AppState::load(dir, "bench", std::make_shared<zelt::test::FakeTokenProtector>())
                 .value();
  {
    auto inner = app->inner.lock();
    inner->settings.server_url = server.url();
    inner->session.token = "bench";
  }
  const zelt::CommandContext ctx{app, nullptr};
  const fs::path target = dir / "book.pdf";
  long rise_kib = 0;
  for (auto _ : state) {
    zelt::bench::reset_peak_rss();
    const long before = zelt::bench::peak_rss_kib();
    auto saved = zelt::download_original_file(ctx, 1, target.string());
    rise_kib = zelt::bench::peak_rss_kib() - before;
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(target) >> 20);
  state.counters["peak_rise_MiB"] = static_cast<double>(rise_kib) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

BENCHMARK(BM_SaveA500MiBOriginal)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
