#pragma once
// Which addresses belong to the program, which may leave it for the system's handler.

#include <string>
#include <string_view>

namespace zelt::shell {

// The embedded front end is served under its own origin; the program's files (audio, documents,
// an installed web-UI bundle) under the "zelt-marovin" scheme. Both are the program's own.
inline constexpr std::string_view kAssetScheme = "zelt-app";
inline constexpr std::string_view kFilesScheme = "zelt-marovin";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kAssetOrigin = "zelt-app://localhost";
inline constexpr std::string_view kFilesOrigin = "zelt-marovin://localhost";

// The scheme://host[:port] part of an absolute URL, lower-cased scheme and host; "blob:" URLs give
// the origin they were created under. Empty when the URL has no such origin.
std::string origin_of(std::string_view url);

// True for pages the program serves itself: only these get the command bridge and dialogs.
bool is_own_origin(std::string_view url);

// The link opener's allow-list: mailto:, tel:, http:// and https:// (scheme compared without case).
bool is_openable_link(std::string_view url);

}  // namespace zelt::shell
