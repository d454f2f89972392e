#include "api/this_machine.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/own_network.hpp"

namespace zelt {
namespace {

struct HostCase {
  const char* host;
  bool here;
};

// The hosts whose requests never go through a proxy, decided without a resolver.
TEST(ThisMachine, HostsThatNameThisMachine) {
  const HostCase cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"localhost.", true},
      {"svc.localhost", true},
      {"svc.localhost.", true},
      {"a.b.LOCALHOST", true},
      {"127.0.0.1", true},
      {"127.1", true},
      {"127.0.0.9", true},
      {"0.0.0.0", true},
      {"[::1]", true},
      {"[::]", true},
      {"[::ffff:127.0.0.1]", true},
      {"notlocalhost", false},
      {"localhost.example", false},
      {"svc.example.test", false},
      {"svc.example.test.", false},
      {"198.51.100.7", false},
      {"[2001:db8::7]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_is_this_machine(c.host), c.here) << c.host;
}

// This machine's own host name in any case, with or without a final dot, whatever /etc/hosts
// says of it; an address in the range an address of lo holds (not only that address).
TEST(ThisMachine, ItsOwnNameAndTheRangesOfItsLoopbackInterface) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network and a host name of its own";
  const HostCase cases[] = {
      {"zelt-test-box", true},        {"ZELT-Test-Box.", true},
      {"zelt-test-box.lan", false},   {"10.88.0.1", true},
      {"10.88.0.77", true},           {"10.88.1.1", false},
      {"[::ffff:10.88.0.200]", true}, {"[fd5c::1]", true},
      {"[fd5c::2]", false},
  };
  std::optional<std::string> failure;
  const auto network = test::in_own_network(
      {"addr add 10.88.0.1/24 dev lo", "addr add fd5c::1/64 dev lo nodad"}, [&] {
        failure =
            test::in_own_view({{{"/etc/hosts", "127.0.0.1 localhost\n"}}, "zelt-test-box"}, [&] {
              for (const auto& c : cases) EXPECT_EQ(host_is_this_machine(c.host), c.here) << c.host;
            });
      });
  if (network) GTEST_SKIP() << *network;
  if (failure) GTEST_SKIP() << *failure;
}

}  // namespace
}  // namespace zelt
