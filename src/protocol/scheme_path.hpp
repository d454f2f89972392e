#pragma once
// Where a path of the program's scheme leads: which folder serves it, the part below that folder,
// and the text its content type comes from. Pure text work; the file is opened elsewhere.

#include <optional>
#include <string>
#include <string_view>

namespace zelt {

enum class SchemeRoute {
  Doc,     // "doc/...": the signed-in user's documents folder
  Audio,   // "audio/...": the audio cache
  Bundle,  // "webui/<version>/..." and every other path: the installed web-UI bundle
};

struct SchemePath {
  SchemeRoute route = SchemeRoute::Bundle;
  std::string relative;   // below the route's folder; plain segments only
  std::string type_name;  // what mime_for_extension is given
};

// The request path as WebKit gives it (leading "/" allowed, escapes undecoded). None for every
// path that must be answered 404 before any file is looked at: ".." anywhere, a backslash, NUL,
// an escaped dot, slash, backslash or NUL, an empty segment or a segment of one dot, a relative
// part that is empty (a folder), or a drive prefix.
std::optional<SchemePath> route_scheme_path(std::string_view path);

// Content type by the text after the last "." (the whole text without one), ignoring case.
std::string_view mime_for_extension(std::string_view name);

// True for types a browser would run or render as a page (HTML, XHTML, SVG, XML): documents and
// audio are never served as those.
bool is_active_type(std::string_view content_type);

}  // namespace zelt
