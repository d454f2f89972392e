#pragma once
// The book as a PDF drawn by cairo and pango: justified paragraphs, a running header (title and
// chapter), page numbers, embedded DejaVu fonts.

#include <string>

#include "book_text.hpp"

namespace zelt::bench {

// Empty on success, else cairo's message. `pages` (when given) receives the page count.
std::string write_cairo_pdf(const Book& book, const std::string& path, int* pages);

}  // namespace zelt::bench
