/*
 * Checks that drop_inspector_servers removes both inspector-server variables unless automation is
 * on, returns whether it dropped anything, and leaves other variables alone.
 */
#include "shell/inspector_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelt::shell {
namespace {

constexpr const char* kVariables[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

TEST(InspectorEnv, InspectorServersAreDroppedUnlessAutomated) {
  for (const bool automation : {false, true}) {
    for (const char* name : kVariables) ::setenv(name, "0.0.0.0:9222", 1);
    ::setenv("WEBKIT_UNRELATED_SETTING", "1", 1);
    EXPECT_EQ(drop_inspector_servers(automation), !automation);
    for (const char* name : kVariables)
      EXPECT_EQ(std::getenv(name) == nullptr, !automation) << name << " automation " << automation;
    EXPECT_NE(std::getenv("WEBKIT_UNRELATED_SETTING"), nullptr);
  }
  // The test changes the real process environment, so it clears what it set. With nothing left to
  // remove, the call reports false.
  for (const char* name : kVariables) ::unsetenv(name);
  ::unsetenv("WEBKIT_UNRELATED_SETTING");
  EXPECT_FALSE(drop_inspector_servers(false));  // nothing to drop
}

}  // namespace
}  // namespace zelt::shell
