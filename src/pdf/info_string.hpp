#pragma once
// The title and author strings of a PDF's information dictionary, decoded from their raw bytes
// and cleaned of the junk that producers put there.

#include <optional>
#include <string>
#include <string_view>

#include "pdf/poppler_adapter.hpp"

namespace zelt::pdf {

// The cleaned value of a raw string: UTF-16 big-endian after its byte-order mark, else UTF-8
// (each malformed piece U+FFFD); empty for a placeholder such as "Untitled", a producer's
// name ("Microsoft Word - x.docx"), a file name, fewer than 3 characters, or digits and dashes.
std::string clean_info_string(std::optional<std::string_view> raw);

// The cleaned "Title" or "Author" of the document; empty when missing, unusable or junk.
std::string pdf_info_string(const PdfDocument& doc, std::string_view key);

}  // namespace zelt::pdf
