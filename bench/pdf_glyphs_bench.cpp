// Glyph collection of a many-page PDF, on one thread and spread over several workers (one
// document handle each), and the joining of its lines into paragraphs. Input: a long groff
// document when groff is installed (real fonts, realistic lines), else pages from the raw PDF
// writer. Also a whole read of one letter that carries a great many combining marks, whose time
// must grow with their number and no faster.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf/page_glyphs.hpp"
#include "pdf/page_measures.hpp"
#include "pdf/paragraphs.hpp"
#include "pdf/pdf_reader.hpp"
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

// One page that shows "A" and then `marks` combining acute accents over it, each without an
// advance, from a font whose ToUnicode maps code 80 (hex) to U+0301.
std::string letter_with_marks(int marks) {
  zelt::test::PdfWriter w;
  const int to_unicode =
      w.add_stream("",
                   "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                   "/CMapName /Marks-UCS def\n/CMapType 2 def\n"
                   "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                   "2 beginbfchar\n<41> <0041>\n<80> <0301>\nendbfchar\n"
                   "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend");
  std::string widths;
  for (int code = 0x41; code <= 0x80; ++code) widths += code == 0x41 ? " 667" : " 0";
  const int font = w.add(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 "
      "/LastChar 128 /Widths [" +
      widths + "] /ToUnicode " + std::to_string(to_unicode) + " 0 R >>");
  const int content =
      w.add_stream("", "BT /F1 12 Tf 72 700 Td (A" +
                           std::string(static_cast<std::size_t>(marks), '\x80') + ") Tj ET");
  const int pages = w.reserve();
  const int page =
      w.add("<< /Type /Page /Parent " + std::to_string(pages) +
            " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
            " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
  w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return w.finish(w.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
}

// The whole read of the page: the letter with all its marks is one word of one paragraph.
void BM_LetterWithManyMarks(benchmark::State& state) {
  const auto marks = static_cast<int>(state.range(0));
  const auto path = std::filesystem::temp_directory_path() /
                    ("zelt-bench-marks-" + std::to_string(marks) + ".pdf");
  {
    std::ofstream out(path, std::ios::binary);
    out << letter_with_marks(marks);
  }
  for (auto _ : state) {
    auto doc = zelt::parse_pdf(path, "marks", true);
    const std::size_t expected = 1 + 2 * static_cast<std::size_t>(marks);  // "A", then U+0301s
    if (!doc || doc->blocks.size() != 1 || doc->blocks[0].text.size() != expected) {
      state.SkipWithError("the letter and its marks were not read as one word");
      break;
    }
  }
  std::filesystem::remove(path);
  state.SetComplexityN(marks);
}
BENCHMARK(BM_LetterWithManyMarks)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
