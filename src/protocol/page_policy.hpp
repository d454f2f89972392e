#pragma once
// What the web view is told about the program's own pages and about the files it serves as data.

#include <string>
#include <string_view>

namespace zelt {

// The origin of the front end embedded in the program, and the origin of the program's files
// (audio, documents, an installed web-UI bundle).
inline constexpr std::string_view kFrontEndOrigin = "zelt-app://localhost";
inline constexpr std::string_view kFilesOrigin = "zelt-marovin://localhost";

// The Content-Security-Policy of the program's pages (the embedded front end and an installed
// bundle): scripts, styles and everything the page loads come from the program's two origins
// (and blob: for audio it fetched), never from another host; no plug-ins, no frames, no forms.
// Inline scripts never run; inline styles may, since they fetch nothing the other rules allow.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; "
    "script-src 'self' zelt-app://localhost zelt-marovin://localhost; "
    "style-src 'self' 'unsafe-inline' zelt-app://localhost zelt-marovin://localhost; "
    "img-src 'self' zelt-app://localhost zelt-marovin://localhost blob: data:; "
    "font-src 'self' zelt-app://localhost zelt-marovin://localhost; "
    "media-src 'self' zelt-app://localhost zelt-marovin://localhost blob:; "
    "connect-src 'self' zelt-app://localhost zelt-marovin://localhost blob:; "
    "manifest-src 'self'; worker-src 'none'; frame-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// kPagePolicy for one HTML document of the program: the inline scripts it carries itself (a
// theme set before the first paint) may run, allowed by their SHA-256 hashes; scripts added later
// never match them.
std::string page_policy_for(std::string_view html);

// Documents and audio are data: never a page that runs scripts, whatever their content.
inline constexpr std::string_view kDataPolicy = "sandbox";

}  // namespace zelt
