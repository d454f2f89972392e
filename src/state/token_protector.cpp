#include "state/token_protector.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

namespace zelt {

namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Binds a sealed value to its use, so a blob sealed for something else under the same key does
// not open as a token.
constexpr std::string_view kAad = "zelt-marovin session token v1";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string base64_encode(std::string_view raw) {
  std::string out(4 * ((raw.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(raw),
                          static_cast<int>(raw.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * (text.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(text),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t len = static_cast<std::size_t>(n);
  if (!text.empty() && text.back() == '=') --len;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

}  // namespace

Result<std::string> seal_token(std::string_view key, std::string_view token) {
  if (key.size() != kTokenKeySize) return fail("token key has the wrong size");
  std::string blob(kNonceSize + token.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  if (RAND_bytes(out, kNonceSize) != 1) return fail("no random nonce");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), out) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(kAad), static_cast<int>(kAad.size())) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &len, bytes(token),
                        static_cast<int>(token.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          out + kNonceSize + token.size()) != 1) {
    return fail("token sealing failed");
  }
  return base64_encode(blob);
}

Result<std::string> open_sealed_token(std::string_view key, std::string_view sealed) {
  if (key.size() != kTokenKeySize) return fail("token key has the wrong size");
  auto blob = base64_decode(sealed);
  if (!blob || blob->size() < kNonceSize + kTagSize) return fail("not a sealed token");
  const std::size_t text_size = blob->size() - kNonceSize - kTagSize;
  const auto* in = bytes(*blob);
  std::string token(text_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(token.data());
  std::vector<unsigned char> tag(in + kNonceSize + text_size, in + blob->size());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), in) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(kAad), static_cast<int>(kAad.size())) !=
          1 ||
      EVP_DecryptUpdate(ctx.get(), out, &len, in + kNonceSize, static_cast<int>(text_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) != 1) {
    return fail("sealed token does not open with this key");
  }
  return token;
}

Result<std::string> KeyStoreTokenProtector::key(bool create) {
  std::lock_guard lock(mutex_);
  if (key_) return *key_;
  ZELT_TRY(auto stored, store_->lookup());
  if (stored) {
    auto raw = base64_decode(*stored);
    if (!raw || raw->size() != kTokenKeySize) return fail("stored token key is damaged");
    key_ = std::move(*raw);
    return *key_;
  }
  if (!create) return fail("no token key");
  std::string raw(kTokenKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), kTokenKeySize) != 1) {
    return fail("no random key");
  }
  // Another program may have made the key meanwhile: use whichever the store holds.
  ZELT_TRY(const std::string held, store_->create(base64_encode(raw)));
  auto key = base64_decode(held);
  if (!key || key->size() != kTokenKeySize) return fail("stored token key is damaged");
  key_ = std::move(*key);
  return *key_;
}

Result<std::string> KeyStore::create(std::string_view candidate) {
  ZELT_TRY(auto existing, lookup());
  if (existing) return std::move(*existing);
  ZELT_TRY_STATUS(store(candidate));
  ZELT_TRY(auto held, lookup());
  if (!held) return fail("keyring lost the token key");
  return std::move(*held);
}

Result<std::string> KeyStoreTokenProtector::protect(std::string_view token) {
  ZELT_TRY(std::string k, key(/*create=*/true));
  return seal_token(k, token);
}

Result<std::string> KeyStoreTokenProtector::unprotect(std::string_view sealed) {
  ZELT_TRY(std::string k, key(/*create=*/false));
  return open_sealed_token(k, sealed);
}

std::shared_ptr<TokenProtector> keyring_token_protector() {
  return std::make_shared<KeyStoreTokenProtector>(keyring_key_store());
}

}  // namespace zelt
