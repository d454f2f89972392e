// Writes the import benchmark's book, in English and in Russian, into a folder: the Markdown
// source for pandoc (DOCX, ODT, EPUB), groff -ms source (PDF), plain text, HTML, FB2 and a
// cairo-drawn PDF. scripts/bench makes the remaining formats from these.
//
// Usage: zelt_bench_corpus DIR [WORDS]   (WORDS per language, default 240000: over 300 pages)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "book_text.hpp"
#include "cairo_book.hpp"

namespace {

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [WORDS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::size_t words = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 240'000;
  std::error_code ec;
  std::filesystem::create_directories(dir / "src", ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (const char* lang : {"en", "ru"}) {
    const zelt::bench::Book book = zelt::bench::make_book(lang, words);
    const std::string stem = std::string("book-") + lang;
    // Sources for the converters go under src/, so the benchmark sees only finished documents.
    bool ok = write_file(dir / "src" / (stem + ".md"), zelt::bench::book_markdown(book)) &&
              write_file(dir / "src" / (stem + ".ms"), zelt::bench::book_groff_ms(book)) &&
              write_file(dir / (stem + ".txt"), zelt::bench::book_plain_text(book)) &&
              write_file(dir / (stem + ".html"), zelt::bench::book_html(book)) &&
              write_file(dir / (stem + ".fb2"), zelt::bench::book_fb2(book));
    if (!ok) return 1;
    int pages = 0;
    std::string error =
        zelt::bench::write_cairo_pdf(book, (dir / (stem + "-cairo.pdf")).string(), &pages);
    if (!error.empty()) {
      std::fprintf(stderr, "cairo: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %zu chapters, cairo PDF %d pages\n", lang, book.chapters.size(), pages);
  }
  return 0;
}
