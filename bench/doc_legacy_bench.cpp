// A legacy .doc through the real antiword, run as the user and under bubblewrap side by side: what
// the converters' confinement adds to an import (arg 0: as the user, 1: confined).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "parse/doc_legacy_reader.hpp"

namespace {

void BM_ParseDocLegacy(benchmark::State& state) {
  const std::filesystem::path sample =
      std::filesystem::path(ZELT_BENCH_DATA_DIR) / "parse/legacy/sample.doc";
  const zelt::Confinement unconfined;
  const zelt::Confinement& confinement =
      state.range(0) != 0 ? zelt::converter_confinement() : unconfined;
  if (state.range(0) != 0 && confinement.bwrap.empty()) {
    state.SkipWithError(("bwrap cannot run here: " + confinement.why_not).c_str());
    return;
  }
  for (auto _ : state) {
    auto doc = zelt::parse_doc_legacy(sample, "t", {}, confinement);
    if (!doc) {
      state.SkipWithError(("antiword did not read the sample: " + doc.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(doc);
  }
}

}  // namespace

BENCHMARK(BM_ParseDocLegacy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
