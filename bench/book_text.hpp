#pragma once
// A long, deterministic pseudo-prose book in English or Russian (chapters, sections, paragraphs
// and quotations), written out in the formats the import benchmark reads. The same text goes
// into every format, so the formats can be compared with each other.

#include <string>
#include <vector>

namespace zelt::bench {

struct BookParagraph {
  std::string text;
  bool quote = false;
};

struct BookSection {
  std::string title;
  std::vector<BookParagraph> paragraphs;
};

struct BookChapter {
  std::string title;
  std::vector<BookSection> sections;
};

struct Book {
  std::string lang;  // "en" or "ru"
  std::string title;
  std::string author_first;
  std::string author_last;
  std::vector<BookChapter> chapters;

  std::string author() const { return author_first + " " + author_last; }
};

// About `words` words of text; the same arguments give the same book.
Book make_book(const std::string& lang, std::size_t words);

std::string book_markdown(const Book& book);  // with a YAML title block, for pandoc
std::string book_plain_text(const Book& book);
std::string book_html(const Book& book);
std::string book_fb2(const Book& book);
std::string book_groff_ms(const Book& book);  // running headers and page numbers

}  // namespace zelt::bench
