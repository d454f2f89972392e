#include "protocol/page_policy.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

namespace zelt {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && lower(text[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool has_src_attribute(std::string_view tag) {
  for (std::size_t at = find_nocase(tag, "src", 0); at != std::string_view::npos;
       at = find_nocase(tag, "src", at + 1)) {
    const char before = tag[at - 1];
    std::size_t after = at + 3;
    while (after < tag.size() && (tag[after] == ' ' || tag[after] == '\t' || tag[after] == '\n'))
      ++after;
    const bool separated = before == ' ' || before == '\t' || before == '\n' || before == '\r';
    if (separated && after < tag.size() && tag[after] == '=') return true;
  }
  return false;
}

std::string hash_source(std::string_view script) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  std::string encoded(4 * ((sizeof digest + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, sizeof digest);
  encoded.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return "'sha256-" + encoded + "'";
}

}  // namespace

std::string page_policy_for(std::string_view html) {
  std::vector<std::string> hashes;
  for (std::size_t at = find_nocase(html, "<script", 0); at != std::string_view::npos;) {
    const std::size_t tag_end = html.find('>', at);
    if (tag_end == std::string_view::npos) break;
    const std::size_t close = find_nocase(html, "</script", tag_end + 1);
    if (close == std::string_view::npos) break;
    if (!has_src_attribute(html.substr(at, tag_end - at)))
      hashes.push_back(hash_source(html.substr(tag_end + 1, close - tag_end - 1)));
    at = find_nocase(html, "<script", close + 1);
  }
  std::string policy(kPagePolicy);
  if (hashes.empty()) return policy;
  const std::string_view directive = "script-src 'self'";
  std::string extra;
  for (const auto& h : hashes) extra += " " + h;
  policy.insert(policy.find(directive) + directive.size(), extra);
  return policy;
}

}  // namespace zelt
