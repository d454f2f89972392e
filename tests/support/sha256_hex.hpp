#pragma once
// The SHA-256 of some bytes in lower-case hexadecimal, as the service announces a bundle's.

#include <openssl/sha.h>

#include <string>
#include <string_view>

namespace zelt::test {

inline std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

}  // namespace zelt::test
