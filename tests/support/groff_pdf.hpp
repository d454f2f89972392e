#pragma once
// PDF files typeset by groff at test time (real fonts, kerning, hyphenation), so nothing large
// is committed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::test {

bool groff_available();

// Typesets `source` with `groff -Tpdf` and the given macro package ("ms", or empty for none)
// into `dir`/`name`.pdf; nothing when groff is missing or fails.
std::optional<std::filesystem::path> groff_pdf(const std::filesystem::path& dir,
                                               std::string_view name, std::string_view source,
                                               std::string_view macros = "ms");

}  // namespace zelt::test
