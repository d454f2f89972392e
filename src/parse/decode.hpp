#pragma once
// File bytes to text by a fixed order of encoding tests, and text to its one-line form.

#include <string>
#include <string_view>

namespace zelt {

// Decodes file bytes: UTF-16 by byte-order mark, strict UTF-8, lossy UTF-8 after a
// byte-order mark, else windows-1251. Never fails.
std::string decode_text(std::string_view bytes);

// Trims Unicode White_Space at both ends and replaces each inner run with one U+0020.
std::string collapse_whitespace(std::string_view text);

}  // namespace zelt
