// Chunking speed on texts that are hard for the splitter and the cleaning patterns. A 40 kB
// chunk without a sentence break should take milliseconds, not seconds.

#include <benchmark/benchmark.h>

#include <string>

#include "chunker/clean.hpp"
#include "chunker/sentences.hpp"

namespace {

std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += piece;
  return text;
}

void chunk_text(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::vector<zelt::Chunk> chunks;
    zelt::push_paragraph_chunks(chunks, text, 350, zelt::SkipConfig{});
    benchmark::DoNotOptimize(chunks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Prose(benchmark::State& state) {
  chunk_text(state, repeat("Он пришёл домой в 1999 г. Тогда писал А.С. Пушкин. See www.x.org now! ",
                           40'000));
}
void BM_NoBreakLetters(benchmark::State& state) {
  chunk_text(state, repeat("я", 40'000));
}
void BM_NoBreakEmailCharacters(benchmark::State& state) {
  chunk_text(state, std::string(40'000, 'a') + " me@x.org");
}
void BM_InitialsChain(benchmark::State& state) {
  chunk_text(state, repeat("А.", 40'000));
}
void BM_Digits(benchmark::State& state) {
  chunk_text(state, repeat("1234567a", 40'000));
}

BENCHMARK(BM_Prose);
BENCHMARK(BM_NoBreakLetters);
BENCHMARK(BM_NoBreakEmailCharacters);
BENCHMARK(BM_InitialsChain);
BENCHMARK(BM_Digits);

}  // namespace
