#pragma once
// File bytes to text by a fixed order of encoding tests, and text to its one-line form.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

// Decodes file bytes: UTF-16 by byte-order mark, strict UTF-8, lossy UTF-8 after a
// byte-order mark, else windows-1251. Never fails. The byte-order mark and control characters
// (see drop_control_chars) are not part of the result.
std::string decode_text(std::string_view bytes);
// The same, reusing the bytes' own buffer when they are UTF-8 already.
std::string decode_text(std::string&& bytes);
// decode_text for text known to be valid UTF-8, which is then not checked again.
std::string decode_valid_utf8(std::string&& text);

// Reads a whole file and decodes it; fails with the system's message.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Removes control characters that are neither white space nor line ends: C0 controls but tab,
// line feed, vertical tab, form feed and carriage return; DEL; C1 controls but U+0085. They are
// never text to speak (a crafted file can hold millions of NULs). Valid UTF-8 in, valid out.
// True when anything was removed.
bool drop_control_chars(std::string& text);

// Trims Unicode White_Space at both ends and replaces each inner run with one U+0020.
std::string collapse_whitespace(std::string_view text);

}  // namespace zelt
