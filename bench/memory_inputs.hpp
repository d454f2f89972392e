#pragma once
// Inputs that measure an import's peak memory against the size of its text: a long plain text,
// one line of it with no full stop, and a small DOCX that inflates to hundreds of megabytes of
// paragraphs. Made at bench time, never committed.

#include <filesystem>
#include <string>

namespace zelt::bench {

// `bytes` of text (at least): `unit` repeated, then a line end.
std::string write_repeated_text(const std::filesystem::path& path, const std::string& unit,
                                std::size_t bytes);

// A DOCX whose document part holds `body_bytes` of short paragraphs, deflated at the highest
// level (a few hundred times smaller). Returns an error text, empty on success.
std::string write_inflating_docx(const std::filesystem::path& path, std::size_t body_bytes);

}  // namespace zelt::bench
