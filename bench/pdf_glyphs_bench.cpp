// Glyph collection of a many-page PDF, on one thread and spread over several workers (one
// document handle each), and the joining of its lines into paragraphs. Input: a long groff
// document when groff is installed (real fonts, realistic lines), else pages from the raw PDF
// writer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf/page_glyphs.hpp"
#include "pdf/page_measures.hpp"
#include "pdf/paragraphs.hpp"
#include "support/pdf_writer.hpp"

namespace {

constexpr int kPages = 200;

std::string words(int seed, int count) {
  static const char* const kWords[] = {"reading", "aloud", "document", "layout", "glyph",
                                       "line",    "page",  "measure",  "speech", "chapter",
                                       "the",     "of",    "and",      "whose",  "between"};
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += kWords[(seed * 7 + i * 13) % 15];
    out += ' ';
  }
  return out;
}

std::string groff_pdf() {
  auto dir = std::filesystem::temp_directory_path();
  auto source = dir / "zelt-bench-glyphs.ms", pdf = dir / "zelt-bench-glyphs.pdf";
  {
    std::ofstream out(source);
    for (int para = 0; para < kPages * 6; ++para) {
      if (para % 30 == 0) out << ".SH\nChapter " << para / 30 + 1 << "\n";
      out << ".PP\n" << words(para, 90) << "\n";
    }
  }
  std::string command =
      "groff -ms -Tpdf '" + source.string() + "' > '" + pdf.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(pdf, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(source);
  std::filesystem::remove(pdf);
  return bytes.str();
}

std::string writer_pdf() {
  std::vector<zelt::test::PdfPageSpec> pages(kPages);
  for (int p = 0; p < kPages; ++p) {
    for (int line = 0; line < 50; ++line) {
      pages[p].content +=
          zelt::test::show_text("/F1", 10, "1 0 0 1 72 " + std::to_string(740 - 14 * line),
                                "(" + words(p + line, 12) + ")");
    }
  }
  return zelt::test::simple_pdf(pages);
}

const std::shared_ptr<const std::string>& input() {
  static const auto bytes = [] {
    std::string pdf = groff_pdf();
    return std::make_shared<const std::string>(pdf.empty() ? writer_pdf() : pdf);
  }();
  return bytes;
}

// Open, collect every page, rebuild the lines: what the layout road does before the analysis.
void BM_CollectGlyphs(benchmark::State& state) {
  const auto& bytes = input();
  zelt::pdf::PdfOpener reopen = [&bytes] { return zelt::pdf::open_pdf_bytes(bytes); };
  std::size_t pages = 0, lines = 0;
  for (auto _ : state) {
    auto doc = reopen();
    if (!doc) {
      state.SkipWithError(doc.error().c_str());
      return;
    }
    auto glyphs =
        zelt::pdf::collect_document_glyphs(*doc, reopen, static_cast<unsigned>(state.range(0)));
    if (!glyphs) {
      state.SkipWithError(glyphs.error().c_str());
      return;
    }
    pages = glyphs->page_sizes.size();
    lines = zelt::pdf::build_lines(glyphs->glyphs).size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_CollectGlyphs)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The document's lines joined into paragraphs on one thread: every line but a paragraph's
// first is appended to the text.
void BM_BuildParagraphs(benchmark::State& state) {
  const auto& bytes = input();
  zelt::pdf::PdfOpener reopen = [&bytes] { return zelt::pdf::open_pdf_bytes(bytes); };
  auto doc = reopen();
  if (!doc) {
    state.SkipWithError(doc.error().c_str());
    return;
  }
  auto glyphs = zelt::pdf::collect_document_glyphs(*doc, reopen, 1);
  if (!glyphs) {
    state.SkipWithError(glyphs.error().c_str());
    return;
  }
  const std::vector<zelt::pdf::PdfLine> lines = zelt::pdf::build_lines(glyphs->glyphs);
  const zelt::pdf::PageMeasures measures = zelt::pdf::measure_pages(lines);
  std::size_t paragraphs = 0;
  for (auto _ : state) {
    paragraphs = zelt::pdf::build_paragraphs(lines, measures, 1).size();
    benchmark::DoNotOptimize(paragraphs);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
}
BENCHMARK(BM_BuildParagraphs)->Unit(benchmark::kMillisecond);

}  // namespace
