// Writes the import benchmark's book, in English and in Russian, into a folder: the Markdown
// source for pandoc (DOCX, ODT, EPUB), groff -ms source (PDF), plain text, HTML, FB2 and a
// cairo-drawn PDF. scripts/bench makes the remaining formats from these.
//
// Usage: zelt_bench_corpus DIR [WORDS]        (WORDS per language, default 240000: over 300 pages)
//        zelt_bench_corpus --text DIR WORDS   the Russian book in the text formats only: txt, md,
//                                             HTML, FB2, and src/book-ru.md for pandoc (DOCX,
//                                             ODT, EPUB, RTF); 355000 words make 4 MB of text
//        zelt_bench_corpus --memory DIR       text-200mb.txt (the book over and over),
//                                             line-200mb.txt (one line, no full stop) and
//                                             inflating.docx (850 KB, 250 MB of paragraphs)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "book_text.hpp"
#include "cairo_book.hpp"
#include "memory_inputs.hpp"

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

bool make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
  return !ec;
}

int text_formats(const std::filesystem::path& dir, std::size_t words) {
  if (!make_dirs(dir / "src")) return 1;
  const zelt::bench::Book book = zelt::bench::make_book("ru", words);
  const std::string markdown = zelt::bench::book_markdown(book);
  bool ok = write_file(dir / "src" / "book-ru.md", markdown) &&
            write_file(dir / "book-ru.md", markdown) &&
            write_file(dir / "book-ru.txt", zelt::bench::book_plain_text(book)) &&
            write_file(dir / "book-ru.html", zelt::bench::book_html(book)) &&
            write_file(dir / "book-ru.fb2", zelt::bench::book_fb2(book));
  return ok ? 0 : 1;
}

int memory_inputs(const std::filesystem::path& dir) {
  if (!make_dirs(dir)) return 1;
  constexpr std::size_t kTextBytes = 200'000'000;
  const std::string book = zelt::bench::book_plain_text(zelt::bench::make_book("ru", 355'000));
  std::string error = zelt::bench::write_repeated_text(dir / "text-200mb.txt", book, kTextBytes);
  if (error.empty())
    error = zelt::bench::write_repeated_text(dir / "line-200mb.txt", "слово ", kTextBytes);
  if (error.empty()) error = zelt::bench::write_inflating_docx(dir / "inflating.docx", 250'000'000);
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  return error.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--text")
    return text_formats(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc == 3 && std::string_view(argv[1]) == "--memory") return memory_inputs(argv[2]);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [WORDS] | --text DIR WORDS | --memory DIR\n", argv[0]);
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
