/*
 * Checks that the fallback expected and unexpected behave like std::expected in the uses shown: a
 * move-only value, a void result, an error read from both lvalue and rvalue, operator-> and
 * value_or.
 */
#include "util/expected_fallback.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zelt::fallback {
namespace {

// Returns a move-only value, so the test can check that expected holds it and lets it be moved
// out.
expected<std::unique_ptr<int>, std::string> make(bool ok) {
  if (!ok) return unexpected<std::string>("no");
  return std::make_unique<int>(7);
}

// In the void form, an empty brace initializer means success.
expected<void, std::string> check(bool ok) {
  if (!ok) return unexpected<std::string>("bad");
  return {};
}

TEST(ExpectedFallback, BehavesLikeTheStandardOneForResultAndStatus) {
  auto good = make(true);
  ASSERT_TRUE(good);
  EXPECT_EQ(**good, 7);
  std::unique_ptr<int> moved = std::move(*good);
  EXPECT_EQ(*moved, 7);
  auto bad = make(false);
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "no");
  EXPECT_EQ(std::move(bad).error(), "no");

  EXPECT_TRUE(check(true));
  EXPECT_EQ(check(false).error(), "bad");

  expected<std::string, std::string> s = std::string("v");
  EXPECT_EQ(s->size(), 1u);
  EXPECT_EQ(s.value_or("w"), "v");
  expected<std::string, std::string> e = unexpected<std::string>("x");
  EXPECT_EQ(e.value_or("w"), "w");
}

}  // namespace
}  // namespace zelt::fallback
