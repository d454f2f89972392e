// Speech rules on a whole book: every chunk of a generated Russian book through twenty rules of
// the kind the service sends (abbreviations, numbers, cut asides), as a whole-document audio
// download rewrites it; and one hostile rule, whose cost per chunk must stay bounded by the
// match limit.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "artifacts/speech_rules.hpp"
#include "book_text.hpp"
#include "chunker/sentences.hpp"
#include "speech_rule_specs.hpp"

namespace {

using zelt::Artifact;
using zelt::SpeechRule;

// A book of about 100,000 words, chunked as an import would (350 characters).
const std::vector<std::string>& book_chunks() {
  static const std::vector<std::string> chunks = [] {
    const auto book = zelt::bench::make_book("ru", 100'000);
    std::vector<zelt::Chunk> all;
    for (const auto& chapter : book.chapters)
      for (const auto& section : chapter.sections)
        for (const auto& paragraph : section.paragraphs)
          zelt::push_paragraph_chunks(all, paragraph.text, 350, zelt::SkipConfig{});
    std::vector<std::string> texts;
    for (const auto& c : all) texts.push_back(c.text);
    return texts;
  }();
  return chunks;
}

std::vector<SpeechRule> compile(const std::vector<std::pair<const char*, const char*>>& specs) {
  std::vector<SpeechRule> rules;
  const zelt::Settings settings;
  for (const auto& [pattern, replacement] : specs) {
    Artifact a;
    a.pattern = pattern;
    a.replacement = replacement;
    if (auto r = zelt::compile_applicable_rule(a, settings, "ru")) rules.push_back(*r);
  }
  return rules;
}

const std::vector<SpeechRule>& twenty_rules() {
  static const auto rules = compile(zelt::bench::twenty_speech_rule_specs());
  return rules;
}

void BM_BookThroughTwentyRules(benchmark::State& state) {
  const auto& chunks = book_chunks();
  const auto& rules = twenty_rules();
  std::size_t bytes = 0;
  for (const auto& c : chunks) bytes += c.size();
  for (auto _ : state) {
    for (const auto& text : chunks) benchmark::DoNotOptimize(zelt::apply_speech_rules(text, rules));
  }
  state.counters["chunks"] = static_cast<double>(chunks.size());
  state.counters["rules"] = static_cast<double>(rules.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Nested repetition that fails at the end: exponential without the match limit.
void BM_HostileRulePerChunk(benchmark::State& state) {
  const auto rules = compile({{R"((\p{L}+\s?)+$)", "X"}});
  const std::string text = std::string(340, 'a') + " б !";
  for (auto _ : state) benchmark::DoNotOptimize(zelt::apply_speech_rules(text, rules));
}

void BM_HostileRuleOnBook(benchmark::State& state) {
  const auto& chunks = book_chunks();
  const auto rules = compile({{R"((\p{L}+\s?)+!)", "X"}});
  for (auto _ : state) {
    for (const auto& text : chunks) benchmark::DoNotOptimize(zelt::apply_speech_rules(text, rules));
  }
  state.counters["chunks"] = static_cast<double>(chunks.size());
}

BENCHMARK(BM_BookThroughTwentyRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileRulePerChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileRuleOnBook)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
