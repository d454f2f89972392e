#pragma once
// File names on Linux are bytes; the page and the command bridge speak JSON, which holds only
// UTF-8. A name that is not UTF-8 crosses as a "file://" URI with its bytes percent-encoded, so
// that the file it names can still be opened; every other path crosses as it is.

#include <filesystem>
#include <string>
#include <string_view>

namespace zelt {

// The path as the page gets it: unchanged when it is valid UTF-8, else "file://" and the
// path with each byte outside ASCII letters, digits, "/", "-", ".", "_" and "~" as %XX.
std::string path_for_page(std::string_view path);

// The path a page's text names: a "file://" URI decoded back to its bytes, any other text as
// it is.
std::filesystem::path path_from_page(std::string_view text);

}  // namespace zelt
