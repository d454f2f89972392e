#include "shell/url_rules.hpp"

#include <algorithm>
#include <cctype>

namespace zelt::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

// The path of a files-origin URL ("/..."), without query and fragment; none for other URLs.
std::optional<std::string_view> files_path(std::string_view url) {
  if (origin_of(url) != kFilesOrigin) return std::nullopt;
  const auto start = url.find('/', url.find("//") + 2);
  if (start == std::string_view::npos) return std::string_view("/");
  auto path = url.substr(start);
  return path.substr(0, path.find_first_of("?#"));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A mail link's header fields that would make the mail program attach a local file.
bool attaches_file(std::string_view mailto) {
  const auto query = mailto.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view rest = mailto.substr(query + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto field = rest.substr(0, amp);
    const auto key = lower(percent_decode(field.substr(0, field.find('='))));
    if (key.starts_with("attach")) return true;
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return false;
}

}  // namespace

std::string origin_of(std::string_view url) {
  if (starts_with_nocase(url, "blob:")) return origin_of(url.substr(5));
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const auto scheme = url.substr(0, colon);
  const bool scheme_ok = std::ranges::all_of(
      scheme, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
  if (!scheme_ok || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  if (url.substr(colon + 1, 2) != "//") return {};
  const auto authority_start = colon + 3;
  const auto end = url.find_first_of("/?#", authority_start);
  auto authority =
      url.substr(authority_start,
                 end == std::string_view::npos ? std::string_view::npos : end - authority_start);
  // Credentials are not part of the origin, and "user@evil" must not pass for a host.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) return {};
  if (authority.empty()) return {};
  return lower(scheme) + "://" + lower(authority);
}

bool is_own_origin(std::string_view url) {
  const auto origin = origin_of(url);
  return origin == kAssetOrigin || origin == kFilesOrigin;
}

bool is_program_page(std::string_view url, const std::optional<std::string>& bundle_version) {
  if (starts_with_nocase(url, "blob:")) return false;
  if (origin_of(url) == kAssetOrigin) return true;
  const auto path = files_path(url);
  if (!path || !bundle_version || bundle_version->empty()) return false;
  return path->starts_with("/webui/" + *bundle_version + "/");
}

bool names_bundle_page(std::string_view url) {
  if (starts_with_nocase(url, "blob:")) return false;
  const auto path = files_path(url);
  if (!path || !path->starts_with("/webui/")) return false;
  const auto version_end = path->find('/', 7);
  return version_end != std::string_view::npos && version_end > 7;
}

std::optional<std::string> installed_bundle_page(std::string_view url,
                                                 const std::optional<std::string>& bundle_version) {
  if (!bundle_version || bundle_version->empty() || starts_with_nocase(url, "blob:"))
    return std::nullopt;
  const auto path = files_path(url);
  if (!path || !path->starts_with("/webui/")) return std::nullopt;
  const auto version_end = path->find('/', 7);
  if (version_end == std::string_view::npos) return std::nullopt;
  if (path->substr(7, version_end - 7) == *bundle_version) return std::nullopt;
  // The path views the URL itself: keep what follows the version segment, query included.
  const auto rest_start = static_cast<std::size_t>(path->data() - url.data()) + version_end;
  return std::string(kFilesOrigin) + "/webui/" + *bundle_version +
         std::string(url.substr(rest_start));
}

bool is_openable_link(std::string_view url) {
  // Printable ASCII only: a space, a control character or a look-alike could make the system's
  // handler read the link differently from what was checked here.
  if (!std::ranges::all_of(url, [](char c) { return c > 0x20 && c < 0x7f; })) return false;
  if (starts_with_nocase(url, "mailto:")) return url.size() > 7 && !attaches_file(url);
  if (starts_with_nocase(url, "tel:")) return url.size() > 4;
  if (starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://"))
    return !origin_of(url).empty();
  return false;
}

}  // namespace zelt::shell
