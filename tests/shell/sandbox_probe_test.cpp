#include "shell/sandbox_probe.hpp"

#include <gtest/gtest.h>

namespace zelt::shell {
namespace {

// Stand-ins for bwrap: a program that succeeds, one that fails as bwrap does without
// namespaces, and ones that are not there.
TEST(SandboxProbe, TheSandboxIsOnOnlyWhereBwrapRunsAndTheProxyIsThere) {
  struct Case {
    const char* bwrap;
    const char* proxy;
    const char* why_not;  // a part of the reason, or nullptr when the sandbox can run
  };
  const Case cases[] = {
      {"/bin/true", "/bin/true", nullptr},
      {"/bin/false", "/bin/true", "cannot create its namespaces"},
      {"/nonexistent/bwrap", "/bin/true", "was not found"},
      {"/bin/true", "/nonexistent/xdg-dbus-proxy", "xdg-dbus-proxy was not found"},
      {"", "/bin/true", "was not found"},
  };
  for (const auto& c : cases) {
    auto probe = SandboxProbe::start(c.bwrap, c.proxy);
    const auto why_not = probe.wait();
    EXPECT_EQ(why_not.has_value(), c.why_not != nullptr) << c.bwrap << " " << c.proxy;
    if (why_not && c.why_not) {
      EXPECT_NE(why_not->find(c.why_not), std::string::npos) << *why_not;
    }
    EXPECT_EQ(probe.wait(), why_not);  // asked again: the same answer, no second wait
  }
}

}  // namespace
}  // namespace zelt::shell
