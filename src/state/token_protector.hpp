#pragma once
// Keeps the session token out of "session.json" in the clear. A protector seals the token into a
// stored form and opens it again; the keyring-backed one seals with AES-256-GCM under a per-user
// key that the desktop keyring (Secret Service) holds. Protector calls may block on the keyring:
// never call them while holding the state lock.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

class TokenProtector {
 public:
  virtual ~TokenProtector() = default;
  // The stored form of a token; a failure when no key is reachable.
  virtual Result<std::string> protect(std::string_view token) = 0;
  // The token back from its stored form; a failure for another user's or machine's form.
  virtual Result<std::string> unprotect(std::string_view sealed) = 0;
};

// Where the per-user key lives.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The stored key, none when there is none yet, or a failure when the store is unreachable.
  virtual Result<std::optional<std::string>> lookup() = 0;
  virtual Status store(std::string_view key) = 0;
  // Stores `candidate` unless a key is there already, and answers the key the store then holds,
  // so that two programs starting at once end up with one key. This one checks again after
  // storing; a store shared between programs also serialises the two steps.
  virtual Result<std::string> create(std::string_view candidate);
};

// The desktop keyring through libsecret. On a machine without a Secret Service every call fails.
std::shared_ptr<KeyStore> keyring_key_store();

// AES-256-GCM under a 32-byte key: base64 of nonce (12 bytes), ciphertext and tag (16 bytes).
inline constexpr std::size_t kTokenKeySize = 32;
Result<std::string> seal_token(std::string_view key, std::string_view token);
Result<std::string> open_sealed_token(std::string_view key, std::string_view sealed);

// Seals with a key taken from a key store, created there on first use and then kept in memory.
class KeyStoreTokenProtector final : public TokenProtector {
 public:
  explicit KeyStoreTokenProtector(std::shared_ptr<KeyStore> store) : store_(std::move(store)) {}
  Result<std::string> protect(std::string_view token) override;
  Result<std::string> unprotect(std::string_view sealed) override;

 private:
  Result<std::string> key(bool create);

  std::shared_ptr<KeyStore> store_;
  std::mutex mutex_;
  std::optional<std::string> key_;
};

// The protector the program uses: the desktop keyring.
std::shared_ptr<TokenProtector> keyring_token_protector();

}  // namespace zelt
