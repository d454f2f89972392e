#pragma once
// Which addresses belong to the program, which may leave it for the system's handler.

#include <optional>
#include <string>
#include <string_view>

#include "protocol/page_policy.hpp"

namespace zelt::shell {

// The embedded front end is served under its own origin; the program's files (audio, documents,
// an installed web-UI bundle) under the "zelt-marovin" scheme.
inline constexpr std::string_view kAssetScheme = "zelt-app";
inline constexpr std::string_view kFilesScheme = "zelt-marovin";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kAssetOrigin = kFrontEndOrigin;
inline constexpr std::string_view kFilesOrigin = zelt::kFilesOrigin;

// The scheme://host[:port] part of an absolute URL, lower-cased scheme and host; "blob:" URLs give
// the origin they were created under. Empty when the URL has no such origin.
std::string origin_of(std::string_view url);

// True for addresses under either of the program's origins (pages, documents, audio).
bool is_own_origin(std::string_view url);

// True only for the program's own pages, the ones that get the command bridge: the embedded
// front end, and the installed bundle's folder "/webui/<bundle_version>/" on the files origin.
// Documents and audio on the files origin are never pages.
bool is_program_page(std::string_view url, const std::optional<std::string>& bundle_version);

// True for a page of any bundle folder ("/webui/<version>/..." on the files origin).
bool names_bundle_page(std::string_view url);

// A page of another bundle version ("/webui/<other>/rest" on the files origin) moved to the
// installed one; none when the URL is no such page or already names the installed version.
std::optional<std::string> installed_bundle_page(std::string_view url,
                                                 const std::optional<std::string>& bundle_version);

// The link opener's allow-list: mailto:, tel:, http:// and https:// (scheme compared without
// case), printable ASCII only (no white space, no control character), a host for web links, and
// no mail link that attaches a file.
bool is_openable_link(std::string_view url);

}  // namespace zelt::shell
