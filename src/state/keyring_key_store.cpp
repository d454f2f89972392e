// The per-user token key in the desktop keyring (Secret Service) through libsecret.

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "state/token_protector.hpp"

namespace zelt {

namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "org.zeltmarovin.SessionTokenKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

constexpr const char* kPurpose = "session-token";

std::string take_error(GError* error, const char* what) {
  std::string message = std::string(what) + ": " + (error ? error->message : "unknown failure");
  if (error) g_error_free(error);
  return message;
}

class KeyringKeyStore final : public KeyStore {
 public:
  Result<std::optional<std::string>> lookup() override {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
      if (secret) secret_password_free(secret);
      return fail(take_error(error, "keyring lookup failed"));
    }
    if (!secret) return std::optional<std::string>{};
    std::string key(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(key));
  }

  Status store(std::string_view key) override {
    GError* error = nullptr;
    std::string text(key);
    gboolean ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                             "Zelt-marovin session key", text.c_str(), nullptr,
                                             &error, "purpose", kPurpose, nullptr);
    if (!ok || error) return fail(take_error(error, "keyring store failed"));
    return {};
  }

  // Programs of one user take a lock in the user's runtime folder around the look-up and the
  // store, so only one of them ever creates the key.
  Result<std::string> create(std::string_view candidate) override {
    const std::string lock_path =
        std::string(g_get_user_runtime_dir()) + "/org.zeltmarovin.token-key.lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    auto key = KeyStore::create(candidate);
    if (fd >= 0) ::close(fd);  // releases the lock
    return key;
  }
};

}  // namespace

std::shared_ptr<KeyStore> keyring_key_store() {
  return std::make_shared<KeyringKeyStore>();
}

}  // namespace zelt
