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

// The hosts whose requests never go through a proxy, decided without a resolver: names under
// localhost and the literal addresses of loopback.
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
      {"198.51.100.7", false},
      {"[2001:db8::7]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_is_this_machine(c.host), c.here) << c.host;
}

// This machine's own host name in any case, with or without a final dot, whatever /etc/hosts
// says of it; an address in the range an address of lo holds (not only that address), or in a
// prefix routed here, an IPv4-mapped one as its IPv4 address; a name any of whose addresses in
// the hosts file is one of these (Debian's line for the machine's full name among them). A name
// the hosts file does not give, whose resolver answers nothing, is another machine's.
TEST(ThisMachine, ItsOwnNameAndTheRangesOfItsLoopbackInterface) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network and a host name of its own";
  const HostCase cases[] = {
      {"zelt-test-box", true},
      {"ZELT-Test-Box.", true},
      {"zelt-test-box.lan", false},
      {"10.88.0.1", true},
      {"10.88.0.77", true},
      {"10.88.1.1", false},
      {"[::ffff:10.88.0.200]", true},
      {"[fd5c::1]", true},
      {"[fd5c::2]", false},
      {"10.89.0.5", true},
      {"[::ffff:10.89.0.5]", true},
      {"10.89.1.5", false},
      {"[2001:db8:aa::5]", true},
      {"[2001:db8:ab::5]", false},
      {"mine.test", true},
      {"MINE.Test.", true},
      {"vm.lan", true},
      {"vm", true},
      {"routed.test", true},
      {"both.test", true},
      {"far.test", false},
      {"notlocalhost", false},
      {"localhost.example", false},
      {"svc.example.test", false},
      {"svc.example.test.", false},
  };
  std::optional<std::string> failure;
  const auto network = test::in_own_network(
      {"addr add 10.88.0.1/24 dev lo", "addr add fd5c::1/64 dev lo nodad",
       "route add local 10.89.0.0/24 dev lo", "-6 route add local 2001:db8:aa::/64 dev lo"},
      [&] {
        failure = test::in_own_view(
            {{{"/etc/hosts",
               "127.0.0.1 localhost\n127.0.0.1 mine.test\n127.0.1.1 vm.lan vm\n"
               "# 127.0.0.1 far.test\n10.89.0.9 routed.test\n198.51.100.7 far.test both.test\n"
               "::1 both.test\n"},
              {"/etc/resolv.conf", "nameserver 127.0.0.1\n"}},
             "zelt-test-box"},
            [&] {
              for (const auto& c : cases) EXPECT_EQ(host_is_this_machine(c.host), c.here) << c.host;
            });
      });
  if (network) GTEST_SKIP() << *network;
  if (failure) GTEST_SKIP() << *failure;
}

}  // namespace
}  // namespace zelt
