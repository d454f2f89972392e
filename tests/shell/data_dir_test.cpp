/*
 * Checks resolve_app_data_dir, which builds the per-user data folder for an application id from an
 * injected environment lookup, so the test never reads or changes real variables.
 */
#include "shell/data_dir.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zelt::shell {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is captured by value, so lookups stay valid after the caller's map is gone. An unset
  // name gives nullopt.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DataDir, XdgDataHomeThenHomeThenNone) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;
  };
  // A usable XDG_DATA_HOME wins, and HOME/.local/share comes next. A relative HOME, or no HOME at
  // all, gives no folder rather than a relative path.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/app.id"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/app.id"},
      // Empty or relative XDG_DATA_HOME is ignored, as the base-directory rules say.
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/app.id"},
      {{{"XDG_DATA_HOME", "rel/data"}, {"HOME", "/home/u"}}, "/home/u/.local/share/app.id"},
      {{{"HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto dir = resolve_app_data_dir("app.id", env_of(c.env));
    if (c.expected) {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(dir->string(), *c.expected);
    } else {
      EXPECT_FALSE(dir.has_value());
    }
  }
}

}  // namespace
}  // namespace zelt::shell
