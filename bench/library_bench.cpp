// The library's two hot commands on realistic data: opening a generated 400-page book with
// twenty visible cut rules (the content read, the stretches marked, the stamp saved, the reply
// written), and listing 1,000 documents whose counters are already known, which reads no
// content file (their content files are removed before the list runs).

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "artifacts/artifact.hpp"
#include "book_text.hpp"
#include "commands/import.hpp"
#include "commands/library.hpp"
#include "parse/content.hpp"
#include "speech_rule_specs.hpp"
#include "state/app_state.hpp"
#include "support/token_protectors.hpp"

namespace {
namespace fs = std::filesystem;

struct DataDir {
  fs::path path =
      fs::temp_directory_path() / ("zelt-library-bench-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  DataDir() { fs::create_directories(path); }
  ~DataDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::shared_ptr<zelt::AppState> load(const fs::path& dir) {
  return zelt::AppState::load(dir, "bench", std::make_shared<zelt::test::FakeTokenProtector>())
      .value();
}

zelt::Artifact cut_rule(const char* pattern) {
  zelt::Artifact a;
  a.slug = pattern;
  a.pattern = pattern;
  a.visible = 1;
  return a;
}

void BM_GetDocOfA400PageBookWithTwentyCutRules(benchmark::State& state) {
  DataDir dir;
  zelt::ArtifactSet set;
  set.rev = "bench";
  for (const auto& [pattern, replacement] : zelt::bench::twenty_speech_rule_specs())
    set.artifacts.push_back(cut_rule(pattern));  // every one cuts, whatever it replaces with
  (void)zelt::write_json_file(dir.path / "artifacts.json", zelt::artifact_set_to_json(set));

  // About 320,000 words: 400 pages of the benchmark's typeset book.
  const fs::path source = dir.path / "book.txt";
  std::ofstream(source) << zelt::bench::book_plain_text(zelt::bench::make_book("ru", 320'000));
  auto app = load(dir.path);
  const zelt::CommandContext ctx{app, nullptr};
  auto imported = zelt::import_doc(ctx, source.string(), std::nullopt, false);
  if (!imported) {
    state.SkipWithError(imported.error().c_str());
    return;
  }
  const std::string id = zelt::parse_json_strict(imported->text)->at("id");

  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto reply = zelt::get_doc(ctx, id);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      return;
    }
    reply_bytes = reply->text.size();
  }
  state.counters["chunks"] = static_cast<double>(app->find_doc_meta(id)->n_chunks);
  state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
}

void BM_ListOfAThousandRepairedDocs(benchmark::State& state) {
  DataDir dir;
  auto app = load(dir.path);
  const zelt::CommandContext ctx{app, nullptr};
  zelt::DocContent content;
  content.chunks.push_back(zelt::Chunk{0, "Первый отрывок.", false, 0, {}});
  content.chunks.push_back(zelt::Chunk{1, "Второй.", false, 0, {}});
  for (int i = 0; i < 1000; ++i) {
    zelt::DocMeta d;
    d.id = "l" + std::to_string(1'700'000'000'000'000'000 + i) + "0000";
    d.title = "Книга " + std::to_string(i);
    d.ext = "txt";
    d.added_at = "2026-01-01T00:00:00Z";
    zelt::save_doc_content(zelt::doc_content_path(*app, d.id), content);
    app->inner.lock()->index.docs.push_back(std::move(d));
  }
  (void)zelt::list_docs(ctx);  // the one repair
  fs::remove_all(app->docs_dir());

  for (auto _ : state) {
    auto reply = zelt::list_docs(ctx);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["repaired"] =
      static_cast<double>(app->inner.lock()->index.docs.back().n_chunks == 2 ? 1000 : 0);
}

BENCHMARK(BM_GetDocOfA400PageBookWithTwentyCutRules)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Iterations(5);
BENCHMARK(BM_ListOfAThousandRepairedDocs)->Unit(benchmark::kMillisecond);

}  // namespace
