#include "api/connection_owner.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "util/unique_fd.hpp"

namespace zelt {
namespace {

const sockaddr* as_address(const sockaddr_storage& s) {
  return reinterpret_cast<const sockaddr*>(&s);
}

socklen_t length_of(const sockaddr_storage& s) {
  return s.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int port_of(const sockaddr_storage& s) {
  return s.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&s)->sin6_port)
                                 : ntohs(reinterpret_cast<const sockaddr_in*>(&s)->sin_port);
}

// A socket of ours listening on `address` and a free port; none when it cannot be made here.
std::optional<std::pair<UniqueFd, int>> listen_on(const char* address, bool v6only) {
  auto where = ip_endpoint(address, 0);
  if (!where) return std::nullopt;
  UniqueFd fd(::socket(where->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (where->ss_family == AF_INET6) {
    const int only = v6only ? 1 : 0;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  socklen_t length = sizeof *where;
  if (::bind(fd.get(), as_address(*where), length_of(*where)) != 0 || ::listen(fd.get(), 8) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&*where), &length) != 0)
    return std::nullopt;
  const int port = port_of(*where);
  return std::pair{std::move(fd), port};
}

// A connection to `address`, and its local end.
std::optional<std::pair<UniqueFd, sockaddr_storage>> connect_to(const char* address, int port) {
  auto to = ip_endpoint(address, port);
  if (!to) return std::nullopt;
  UniqueFd fd(::socket(to->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::connect(fd.get(), as_address(*to), length_of(*to)) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return std::nullopt;
  return std::pair{std::move(fd), local};
}

// The far end of a connection to our own listener is found in every bind shape, whether the
// listener has accepted it yet or not, with the peer named as curl names it (the unspecified
// addresses included, which connect to loopback).
TEST(ConnectionOwner, FindsTheOwnerOfTheFarEndInEveryBindShape) {
  struct Case {
    const char* bound;
    bool v6only;
    const char* connect_to;
  };
  const Case cases[] = {
      {"127.0.0.1", false, "127.0.0.1"},
      {"0.0.0.0", false, "0.0.0.0"},
      {"0.0.0.0", false, "127.0.0.3"},
      {"::", false, "127.0.0.1"},
      {"::", false, "::ffff:127.0.0.1"},
      {"::", true, "::"},
      {"::1", true, "::1"},
      {"::ffff:0.0.0.0", false, "127.0.0.2"},
      {"::ffff:127.0.0.1", false, "127.0.0.1"},
  };
  const uid_t me = ::geteuid();
  const bool ipv6 = listen_on("::1", true).has_value();
  for (const auto& c : cases) {
    const std::string name = std::string(c.bound) + " <- " + c.connect_to;
    if (!ipv6 && std::strchr(c.bound, ':') != nullptr) continue;
    auto listener = listen_on(c.bound, c.v6only);
    ASSERT_TRUE(listener) << name;
    auto client = connect_to(c.connect_to, listener->second);
    ASSERT_TRUE(client) << name;
    const auto peer = ip_endpoint(c.connect_to, listener->second);
    const sockaddr* local = as_address(client->second);
    for (const bool accepted : {false, true}) {
      UniqueFd server_end;
      if (accepted) server_end.reset(::accept(listener->first.get(), nullptr, nullptr));
      EXPECT_EQ(connection_peer_owner(as_address(*peer), local), std::optional<uid_t>(me))
          << name << (accepted ? ", accepted" : ", in the queue");
      EXPECT_TRUE(connection_is_own(as_address(*peer), local, me)) << name;
      EXPECT_FALSE(connection_is_own(as_address(*peer), local, me + 1)) << name;
    }
  }
  if (!ipv6) GTEST_SKIP() << "no IPv6 loopback here: only the IPv4 shapes were tried";
}

// Where no connection has those four numbers the kernel would answer with the listener that
// takes new ones: that is no far end. A peer that is not on this machine is not looked up.
TEST(ConnectionOwner, OnlyTheConnectionsOwnFarEndCounts) {
  auto listener = listen_on("127.0.0.1", false);
  ASSERT_TRUE(listener);
  const auto peer = ip_endpoint("127.0.0.1", listener->second);
  const auto made_up = ip_endpoint("127.0.0.1", 9);
  EXPECT_EQ(connection_peer_owner(as_address(*peer), as_address(*made_up)), std::nullopt);
  EXPECT_FALSE(connection_is_own(as_address(*peer), as_address(*made_up), ::geteuid()));

  const auto remote = ip_endpoint("192.0.2.7", 443);
  const auto lan = ip_endpoint("198.51.100.2", 50000);
  EXPECT_TRUE(connection_is_own(as_address(*remote), as_address(*lan), ::geteuid()));
  sockaddr_storage unix_peer{};
  unix_peer.ss_family = AF_UNIX;
  EXPECT_FALSE(connection_is_own(as_address(unix_peer), as_address(*lan), ::geteuid()));
}

// A far end that is only half open (here: a listener that defers accepting until data comes)
// is reported with uid 0 whoever listens; it names no owner, and is not taken for root's.
TEST(ConnectionOwner, AHalfOpenFarEndNamesNoOwner) {
  auto listener = listen_on("127.0.0.1", false);
  ASSERT_TRUE(listener);
  const int defer_seconds = 60;
  ASSERT_EQ(::setsockopt(listener->first.get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds,
                         sizeof defer_seconds),
            0);
  auto client = connect_to("127.0.0.1", listener->second);
  ASSERT_TRUE(client);
  const auto peer = ip_endpoint("127.0.0.1", listener->second);
  EXPECT_EQ(connection_peer_owner(as_address(*peer), as_address(client->second)), std::nullopt);
}

TEST(ConnectionOwner, EndpointsFromText) {
  struct Case {
    const char* ip;
    int port;
    int family;  // AF_UNSPEC: none
  };
  const Case cases[] = {
      {"127.0.0.1", 8787, AF_INET},      {"::1", 8787, AF_INET6},
      {"::ffff:127.0.0.1", 1, AF_INET6}, {"", 80, AF_UNSPEC},
      {"localhost", 80, AF_UNSPEC},      {"127.0.0.1", -1, AF_UNSPEC},
      {"127.0.0.1", 65536, AF_UNSPEC},   {"[::1]", 80, AF_UNSPEC},
  };
  for (const auto& c : cases) {
    const auto got = ip_endpoint(c.ip, c.port);
    EXPECT_EQ(got ? got->ss_family : AF_UNSPEC, c.family) << c.ip << " " << c.port;
    if (got) {
      EXPECT_EQ(port_of(*got), c.port) << c.ip;
    }
  }
}

}  // namespace
}  // namespace zelt
