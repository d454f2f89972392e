/*
 * Checks that StateRegistry holds at most one shared value per type: get returns null until a
 * manage, the first manage of a type wins while later ones return false, and each type is kept
 * apart from the others.
 */
#include "shell/state_registry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt::shell {
namespace {

TEST(StateRegistry, OneValuePerTypeRegisteredOnceAndFoundByType) {
  StateRegistry registry;
  EXPECT_EQ(registry.get<std::string>(), nullptr);
  auto first = std::make_shared<std::string>("first");
  EXPECT_TRUE(registry.manage(first));
  EXPECT_FALSE(registry.manage(std::make_shared<std::string>("second")));
  EXPECT_EQ(registry.get<std::string>(), first);
  EXPECT_EQ(registry.get<int>(), nullptr);
  EXPECT_TRUE(registry.manage(std::make_shared<int>(5)));
  EXPECT_EQ(*registry.get<int>(), 5);
}

}  // namespace
}  // namespace zelt::shell
