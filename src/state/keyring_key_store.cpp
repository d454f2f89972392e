// The per-user token key in the desktop keyring (Secret Service) through libsecret. The library
// (and the session bus libraries under it) is loaded the first time the key is needed, not at
// every start: most runs never touch the keyring.

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "state/token_protector.hpp"
#include "util/loaded_library.hpp"

namespace zelt {

namespace {

struct SecretLibrary {
  decltype(&::secret_password_lookup_sync) lookup_sync;
  decltype(&::secret_password_store_sync) store_sync;
  decltype(&::secret_password_free) free;
};

Result<const SecretLibrary*> load_secret_library() {
  constexpr const char* kName = "libsecret-1.so.0";
  // Kept for the life of the process, like the connection to the keyring it opens.
  auto handle = open_library(kName);
  if (!handle) return fail(std::string("cannot load ") + kName + ": " + handle.error());
  static SecretLibrary lib;
  LibrarySymbols symbols(*handle);
  symbols.bind(lib.lookup_sync, "secret_password_lookup_sync");
  symbols.bind(lib.store_sync, "secret_password_store_sync");
  symbols.bind(lib.free, "secret_password_free");
  if (!symbols.missing().empty()) return fail(std::string(kName) + " lacks the password calls");
  return &lib;
}

Result<const SecretLibrary*> secret_library() {
  static const Result<const SecretLibrary*> loaded = load_secret_library();
  return loaded;
}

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
    const auto lib = secret_library();
    if (!lib) return fail("keyring lookup failed: " + lib.error());
    GError* error = nullptr;
    gchar* secret =
        (*lib)->lookup_sync(key_schema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
      if (secret) (*lib)->free(secret);
      return fail(take_error(error, "keyring lookup failed"));
    }
    if (!secret) return std::optional<std::string>{};
    std::string key(secret);
    (*lib)->free(secret);
    return std::optional<std::string>(std::move(key));
  }

  Status store(std::string_view key) override {
    const auto lib = secret_library();
    if (!lib) return fail("keyring store failed: " + lib.error());
    GError* error = nullptr;
    std::string text(key);
    gboolean ok =
        (*lib)->store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Zelt-marovin session key",
                           text.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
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
