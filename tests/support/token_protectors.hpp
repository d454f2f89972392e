#pragma once
// Stand-ins for the keyring-backed token protector: a reversible one whose stored form is easy
// to recognise, and one that behaves like a machine without a keyring.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "state/token_protector.hpp"

namespace zelt::test {

class FakeTokenProtector final : public TokenProtector {
 public:
  // "fake:" followed by the token reversed: never equal to the token itself.
  static std::string sealed_form(std::string_view token) {
    std::string r(token.rbegin(), token.rend());
    return "fake:" + r;
  }
  Result<std::string> protect(std::string_view token) override {
    ++calls;
    return sealed_form(token);
  }
  Result<std::string> unprotect(std::string_view sealed) override {
    ++calls;
    if (!sealed.starts_with("fake:")) return fail("not sealed by this protector");
    sealed.remove_prefix(5);
    return std::string(sealed.rbegin(), sealed.rend());
  }
  std::atomic<int> calls{0};
};

class FailingTokenProtector final : public TokenProtector {
 public:
  Result<std::string> protect(std::string_view) override { return fail("no keyring"); }
  Result<std::string> unprotect(std::string_view) override { return fail("no keyring"); }
};

}  // namespace zelt::test
