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

bool is_openable_link(std::string_view url) {
  if (starts_with_nocase(url, "mailto:")) return url.size() > 7;
  if (starts_with_nocase(url, "tel:")) return url.size() > 4;
  if (starts_with_nocase(url, "http://")) return url.size() > 7;
  if (starts_with_nocase(url, "https://")) return url.size() > 8;
  return false;
}

}  // namespace zelt::shell
