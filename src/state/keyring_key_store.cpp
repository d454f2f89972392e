// The per-user token key in the desktop keyring (Secret Service) through libsecret.

#include <libsecret/secret.h>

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
};

}  // namespace

std::shared_ptr<KeyStore> keyring_key_store() {
  return std::make_shared<KeyringKeyStore>();
}

}  // namespace zelt
