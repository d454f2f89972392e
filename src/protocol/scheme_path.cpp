#include "protocol/scheme_path.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zelt {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool contains_nocase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size() && match; ++j)
      match = lower(haystack[i + j]) == needle[j];
    if (match) return true;
  }
  return false;
}

// Every segment a plain name: not empty, not ".", no ":" that could read as a drive.
bool plain_relative(std::string_view relative) {
  if (relative.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = relative.find('/', start);
    const auto segment = relative.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty() || segment == "." || segment.find(':') != std::string_view::npos)
      return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::optional<SchemePath> route_scheme_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.find("..") != std::string_view::npos) return std::nullopt;
  if (path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
    return std::nullopt;
  // Escapes stay undecoded, so an escaped separator or dot would name another file on another
  // system; refuse them outright.
  for (std::string_view escape : {"%2e", "%2f", "%5c", "%00"})
    if (contains_nocase(path, escape)) return std::nullopt;

  const auto slash = path.find('/');
  const std::string_view head = path.substr(0, slash);
  const std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  SchemePath out;
  if (head == "doc" || head == "audio") {
    out.route = head == "doc" ? SchemeRoute::Doc : SchemeRoute::Audio;
    out.relative = std::string(rest);
    out.type_name = std::string(rest);
  } else if (head == "webui") {
    const auto version_end = rest.find('/');
    if (version_end == std::string_view::npos) return std::nullopt;
    out.route = SchemeRoute::Bundle;
    out.relative = std::string(rest.substr(version_end + 1));
    out.type_name = std::string(path);
  } else {
    out.route = SchemeRoute::Bundle;
    out.relative = std::string(path);
    out.type_name = std::string(path);
  }
  if (!plain_relative(out.relative)) return std::nullopt;
  return out;
}

std::string_view mime_for_extension(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kTypes{{
      {"js", "application/javascript; charset=utf-8"},
      {"mjs", "application/javascript; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"xhtml", "text/html; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"wav", "audio/wav"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"pdf", "application/pdf"},
      {"fb2", "application/xml"},
      {"epub", "application/epub+zip"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  const auto dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  std::ranges::transform(ext, ext.begin(), lower);
  for (const auto& [key, type] : kTypes)
    if (key == ext) return type;
  return "application/octet-stream";
}

bool is_active_type(std::string_view content_type) {
  return content_type.starts_with("text/html") || content_type.starts_with("image/svg+xml") ||
         content_type.starts_with("application/xml") ||
         content_type.starts_with("application/xhtml+xml");
}

}  // namespace zelt
