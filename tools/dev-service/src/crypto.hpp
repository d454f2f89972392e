#pragma once
// Digests, random secrets and password hashes, all through OpenSSL.

#include <cstdint>
#include <string>
#include <string_view>

namespace devsvc {

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// `count` random bytes from the system's generator, as lower-case hex.
std::string random_hex(std::size_t count);
// Compares two strings in time that depends on their length only.
bool constant_equal(std::string_view a, std::string_view b);

struct PasswordHash {
  std::string salt;  // hex
  std::string hash;  // hex
  std::uint32_t iterations = 0;
};

// Salted PBKDF2-HMAC-SHA256.
PasswordHash hash_password(std::string_view password);
bool verify_password(std::string_view password, const PasswordHash& stored);

}  // namespace devsvc
