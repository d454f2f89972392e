/*
 * Wraps OpenSSL for hex digests, random hex secrets, a length-checked memory comparison and
 * PBKDF2-HMAC-SHA256 password hashes. hash_password draws a fresh salt and stores the iteration
 * count beside the hash. verify_password reruns PBKDF2 with the stored salt and count, then
 * compares the result in constant time.
 */
#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace devsvc {
namespace {

constexpr std::uint32_t kIterations = 100000;
// 32 bytes is the SHA-256 output size, so each derived hash is 64 hex digits.
constexpr std::size_t kHashBytes = 32;

std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high nibble comes first: byte 0xa5 becomes "a5".
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0f]);
  }
  return out;
}

std::string pbkdf2_hex(std::string_view password, std::string_view salt, std::uint32_t iterations) {
  std::array<unsigned char, kHashBytes> out{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    // An empty result marks failure, and verify_password treats it as a mismatch.
    return {};
  }
  return to_hex(out.data(), out.size());
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return to_hex(digest.data(), digest.size());
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return to_hex(digest.data(), digest.size());
}

std::string random_hex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A service that cannot draw secrets must not hand out guessable ones.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  return to_hex(bytes.data(), bytes.size());
}

bool constant_equal(std::string_view a, std::string_view b) {
  // Inputs of different lengths are answered at once; only equal-length inputs go through
  // CRYPTO_memcmp.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

PasswordHash hash_password(std::string_view password) {
  PasswordHash h;
  // 16 random bytes give a 32-digit hex salt, and it is the hex text itself, not the raw bytes,
  // that is fed to PBKDF2.
  h.salt = random_hex(16);
  h.iterations = kIterations;
  h.hash = pbkdf2_hex(password, h.salt, h.iterations);
  return h;
}

bool verify_password(std::string_view password, const PasswordHash& stored) {
  // A record with no iteration count or no hash never matches, even for an empty password.
  if (stored.iterations == 0 || stored.hash.empty()) return false;
  const std::string computed = pbkdf2_hex(password, stored.salt, stored.iterations);
  return !computed.empty() && constant_equal(computed, stored.hash);
}

}  // namespace devsvc
