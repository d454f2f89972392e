#include "state/token_protector.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt {
namespace {

const std::string kKey(kTokenKeySize, '\x5a');

TEST(TokenSealing, RoundTripsAndHidesTheToken) {
  for (std::string token : {std::string("tok-123456"), std::string(""), std::string(500, 'q')}) {
    auto sealed = seal_token(kKey, token);
    ASSERT_TRUE(sealed) << sealed.error();
    if (!token.empty()) {
      EXPECT_EQ(sealed->find(token), std::string::npos);
    }
    auto opened = open_sealed_token(kKey, *sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, token);
  }
  // A fresh nonce every time.
  EXPECT_NE(*seal_token(kKey, "same"), *seal_token(kKey, "same"));
}

TEST(TokenSealing, RefusesOtherKeysAndDamage) {
  const std::string sealed = *seal_token(kKey, "secret-token");
  EXPECT_FALSE(open_sealed_token(std::string(kTokenKeySize, '\x01'), sealed));
  std::string flipped = sealed;
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(open_sealed_token(kKey, flipped));
  EXPECT_FALSE(open_sealed_token(kKey, sealed.substr(0, sealed.size() - 4)));
  EXPECT_FALSE(open_sealed_token(kKey, "secret-token"));
  EXPECT_FALSE(open_sealed_token(kKey, ""));
  EXPECT_FALSE(seal_token("short", "x"));
}

class MemoryKeyStore : public KeyStore {
 public:
  Result<std::optional<std::string>> lookup() override {
    ++lookups;
    if (unreachable) return fail("no keyring");
    return key;
  }
  Status store(std::string_view k) override {
    ++stores;
    if (unreachable) return fail("no keyring");
    key = std::string(k);
    return {};
  }
  std::optional<std::string> key;
  bool unreachable = false;
  int lookups = 0;
  int stores = 0;
};

TEST(KeyStoreTokenProtector, CreatesTheKeyOnceAndKeepsIt) {
  auto store = std::make_shared<MemoryKeyStore>();
  KeyStoreTokenProtector first(store);
  // Nothing to open with before any key exists; no key is made for that.
  EXPECT_FALSE(first.unprotect("AAAA"));
  EXPECT_EQ(store->stores, 0);

  auto sealed = first.protect("token-1");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(store->stores, 1);
  ASSERT_TRUE(first.protect("token-2"));
  EXPECT_EQ(store->stores, 1);
  const int lookups = store->lookups;
  ASSERT_TRUE(first.unprotect(*sealed));
  EXPECT_EQ(store->lookups, lookups);  // kept in memory

  // Another run of the program finds the same key in the store.
  KeyStoreTokenProtector second(store);
  auto opened = second.unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "token-1");
}

TEST(KeyStoreTokenProtector, TwoProgramsCreatingAtOnceShareOneKey) {
  // Another program stores its key between this one's look-up and its own store.
  struct RacingStore final : MemoryKeyStore {
    Status store(std::string_view k) override {
      if (!raced) {
        raced = true;
        key = "a2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2s=";  // 32 bytes of "k"
        return {};
      }
      return MemoryKeyStore::store(k);
    }
    bool raced = false;
  };
  auto store = std::make_shared<RacingStore>();
  KeyStoreTokenProtector first(store);
  auto sealed = first.protect("token");
  ASSERT_TRUE(sealed) << sealed.error();
  // Sealed under the key the store holds, so the next program opens it.
  EXPECT_EQ(open_sealed_token(std::string(32, 'k'), *sealed), Result<std::string>("token"));
  auto opened = KeyStoreTokenProtector(store).unprotect(*sealed);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "token");
}

TEST(KeyStoreTokenProtector, FailsWithoutAKeyring) {
  auto store = std::make_shared<MemoryKeyStore>();
  store->unreachable = true;
  KeyStoreTokenProtector p(store);
  EXPECT_FALSE(p.protect("t"));
  EXPECT_FALSE(p.unprotect("t"));
  store->key = "not base64 of 32 bytes";
  store->unreachable = false;
  EXPECT_FALSE(p.protect("t"));
}

}  // namespace
}  // namespace zelt

namespace zelt {
namespace {

// A token sealed by an earlier build must still open after an upgrade: the stored form (nonce,
// ciphertext and tag, no associated data) is pinned here by a blob made once.
TEST(TokenSealing, FormOfEarlierBuildsStillOpens) {
  std::string key(kTokenKeySize, '\0');
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 7 + 1);
  const std::string sealed =
      "iU40H9kEdhAf9JZmsrgMiVjgWLOtQHzfaqMohRV3akVT4z4sd/gxlSZJ1wH7fxOUp4kH8/0kFg==";
  auto opened = open_sealed_token(key, sealed);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "3f9a1c0e-session-токен");
}

}  // namespace
}  // namespace zelt
