// Speech on the player's path: a cached chunk's audio is asked for every chunk played, so it
// must answer at once even in a 20,000-chunk book with twenty speech rules; and an audio fetch
// streams its reply to disk, so its memory stays flat whatever the audio's size.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "artifacts/artifact_store.hpp"
#include "book_text.hpp"
#include "chunker/sentences.hpp"
#include "commands/speech.hpp"
#include "loopback_stream.hpp"
#include "parse/content.hpp"
#include "speech_rule_specs.hpp"
#include "state/app_state.hpp"
#include "support/token_protectors.hpp"
#include "tts/audio_fetch.hpp"
#include "tts/audio_key.hpp"
#include "tts/speed_percent.hpp"
#include "tts/spoken_text.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "zelt-speech-bench-XXXXXX").string();
  return fs::path(::mkdtemp(pattern.data()));
}

struct BenchData {
  fs::path dir = make_temp_dir();
  std::shared_ptr<zelt::AppState> state =
      zelt::AppState::load(dir, "bench", std::make_shared<zelt::test::FakeTokenProtector>())
          .value();
  ~BenchData() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

zelt::Artifact rule(const char* pattern, const char* replacement) {
  zelt::Artifact a;
  a.slug = pattern;
  a.pattern = pattern;
  a.replacement = replacement;
  return a;
}

zelt::ArtifactSet twenty_rules() {
  zelt::ArtifactSet set;
  set.rev = "bench";
  for (const auto& [p, r] : zelt::bench::twenty_speech_rule_specs())
    set.artifacts.push_back(rule(p, r));
  return set;
}

// A Russian book chunked as an import would, repeated to 20,000 chunks.
zelt::DocContent long_book() {
  const auto book = zelt::bench::make_book("ru", 100'000);
  std::vector<zelt::Chunk> chunks;
  for (const auto& chapter : book.chapters)
    for (const auto& section : chapter.sections)
      for (const auto& paragraph : section.paragraphs)
        zelt::push_paragraph_chunks(chunks, paragraph.text, 350, zelt::SkipConfig{});
  zelt::DocContent content;
  while (content.chunks.size() < 20'000) {
    zelt::Chunk c = chunks[content.chunks.size() % chunks.size()];
    c.i = static_cast<std::uint32_t>(content.chunks.size());
    c.skip = false;
    content.chunks.push_back(std::move(c));
  }
  return content;
}

// A signed-out library holding the long book, with the audio of its first chunks in the cache.
struct CachedBook : BenchData {
  std::vector<std::uint32_t> cached;

  CachedBook() {
    (void)zelt::replace_artifact_set(*state, twenty_rules());
    const zelt::DocContent content = long_book();
    (void)zelt::save_doc_content(zelt::doc_content_path(*state, "lbook"), content);
    zelt::DocMeta meta;
    meta.id = "lbook";
    meta.ext = "txt";
    meta.n_chunks = static_cast<std::uint32_t>(content.chunks.size());
    state->inner.lock()->index.docs.push_back(meta);

    const auto rules = zelt::current_speech_rules(*state);
    const zelt::Settings settings = state->settings();
    fs::create_directories(dir / "audio");
    for (std::uint32_t i = 0; i < content.chunks.size(); i += 97) {
      const std::string key =
          zelt::audio_key(zelt::spoken_text(content.chunks[i].text, rules), settings.voice,
                          settings.role, zelt::speed_percent(settings.speed));
      std::ofstream(dir / "audio" / (key + ".ogg")) << "OggS";
      cached.push_back(i);
    }
  }
};

// The player's request for a chunk whose audio is cached: rules, content, key, one lstat.
void BM_CachedChunkAudio(benchmark::State& bench) {
  static CachedBook book;
  const zelt::CommandContext ctx{book.state, nullptr};
  (void)zelt::tts_get_audio(ctx, "lbook", 0);  // the first request reads the content file
  std::vector<double> micros;
  std::size_t n = 0;
  for (auto _ : bench) {
    const auto start = Clock::now();
    auto path = zelt::tts_get_audio(ctx, "lbook", book.cached[n++ % book.cached.size()]);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!path) bench.SkipWithError(path.error().c_str());
  }
  std::sort(micros.begin(), micros.end());
  bench.counters["median_us"] = micros[micros.size() / 2];
  bench.counters["p99_us"] = micros[micros.size() * 99 / 100];
  bench.counters["chunks"] = 20'000;
}

// The first request after the book was opened (or changed): the content file is parsed once.
void BM_FirstChunkAudioOfABook(benchmark::State& bench) {
  static CachedBook book;
  const zelt::CommandContext ctx{book.state, nullptr};
  const fs::path content = zelt::doc_content_path(*book.state, "lbook");
  for (auto _ : bench) {
    bench.PauseTiming();
    fs::last_write_time(content, fs::file_time_type::clock::now());  // a changed file
    bench.ResumeTiming();
    benchmark::DoNotOptimize(zelt::tts_get_audio(ctx, "lbook", 0));
  }
}

// A cache hit of ensure_audio alone: a key and one lstat.
void BM_EnsureAudioHit(benchmark::State& bench) {
  BenchData data;
  const std::string text(350, 'x');
  fs::create_directories(data.dir / "audio");
  std::ofstream(data.dir / "audio" / (zelt::audio_key(text, "alexander", "neutral", 100) + ".ogg"))
      << "OggS";
  for (auto _ : bench) {
    benchmark::DoNotOptimize(zelt::ensure_audio(
        *data.state, zelt::SpeechRequest{text, "alexander", "neutral", "oggopus", 100}));
  }
}

// Peak memory of one uncached fetch of audio of the given size: it must not grow with the size.
void BM_FetchMemory(benchmark::State& bench) {
  const std::size_t mib = static_cast<std::size_t>(bench.range(0));
  long growth = 0;
  for (auto _ : bench) {
    BenchData data;
    zelt::bench::LoopbackStream server(mib << 20, "x-tts-format: oggopus\r\n", "OggS");
    {
      auto inner = data.state->inner.lock();
      inner->settings.server_url = server.url();
      inner->session.token = "bench";
    }
    zelt::bench::reset_peak_rss();
    const long before = zelt::bench::peak_rss_kib();
    auto path = zelt::ensure_audio(
        *data.state, zelt::SpeechRequest{"long audio", "alexander", "neutral", "oggopus", 100});
    growth = zelt::bench::peak_rss_kib() - before;
    if (!path) bench.SkipWithError(path.error().c_str());
  }
  bench.counters["audio_MiB"] = static_cast<double>(mib);
  bench.counters["peak_growth_KiB"] = static_cast<double>(growth);
}

BENCHMARK(BM_CachedChunkAudio)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_FirstChunkAudioOfABook)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EnsureAudioHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchMemory)->Arg(1)->Arg(16)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
