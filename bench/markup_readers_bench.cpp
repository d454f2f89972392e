// Web-page and FictionBook readers over ordinary and hostile markup. Bytes per second should
// stay flat from 256 KiB to 4 MiB in every case: nothing in a page may make them quadratic.

#include <benchmark/benchmark.h>

#include <string>

#include "parse/fb2_reader.hpp"
#include "parse/html_reader.hpp"

namespace {

std::string repeat(std::string_view piece, std::size_t size) {
  std::string out;
  out.reserve(size + piece.size());
  while (out.size() < size) out += piece;
  return out;
}

std::string input(int kind, std::size_t size) {
  switch (kind) {
    case 0:
      return repeat("<p>Some <b>bold</b> text &amp; a <a href=\"x\">link</a>.</p>\n", size);
    case 1:
      return repeat("&", size);  // ampersands that start no reference
    case 2:
      return repeat("a < b ", size);  // less-than signs that start no tag
    case 3:
      return "<script>" + repeat("</scrip", size);  // end-tag lookalikes in a script
    default:
      return repeat("<section><title><p>T</p></title><p>Para <emphasis>x</emphasis></p>", size);
  }
}

void BM_ParseHtmlBlocks(benchmark::State& state) {
  std::string text = input(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(zelt::parse_html_blocks(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ParseFb2(benchmark::State& state) {
  std::string text = input(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(zelt::parse_fb2(text, "title"));
  state.SetBytesProcessed(state.iterations() * text.size());
}

}  // namespace

BENCHMARK(BM_ParseHtmlBlocks)
    ->ArgsProduct({{0, 1, 2, 3}, {1 << 18, 1 << 20, 1 << 22}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFb2)
    ->ArgsProduct({{0, 1, 4}, {1 << 18, 1 << 20, 1 << 22}})
    ->Unit(benchmark::kMillisecond);
