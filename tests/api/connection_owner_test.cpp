#include "api/connection_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/http_client.hpp"
#include "state/http_client_config.hpp"
#include "support/child_listener.hpp"
#include "support/netlink_refused.hpp"
#include "support/own_network.hpp"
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

// A socket of ours listening on `address` and a free port, bound to `device` if one is named;
// none when it cannot be made here.
std::optional<std::pair<UniqueFd, int>> listen_on(const char* address, bool v6only,
                                                  const char* device = nullptr) {
  auto where = ip_endpoint(address, 0);
  if (!where) return std::nullopt;
  UniqueFd fd(::socket(where->ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (where->ss_family == AF_INET6) {
    const int only = v6only ? 1 : 0;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (device != nullptr &&
      ::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, device, std::strlen(device)) != 0)
    return std::nullopt;
  socklen_t length = sizeof *where;
  if (::bind(fd.get(), as_address(*where), length_of(*where)) != 0 || ::listen(fd.get(), 8) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&*where), &length) != 0)
    return std::nullopt;
  const int port = port_of(*where);
  return std::pair{std::move(fd), port};
}

std::string text_of(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw =
      a.ss_family == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr)
          : &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr;
  ::inet_ntop(a.ss_family, raw, text, sizeof text);
  return text;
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
      const FarEndAnswer answer = connection_far_end(as_address(*peer), local);
      EXPECT_EQ(answer.kind, FarEnd::Owner) << name << (accepted ? ", accepted" : ", in the queue");
      EXPECT_EQ(answer.uid, me) << name;
      EXPECT_TRUE(connection_is_own(as_address(*peer), local, me)) << name;
      EXPECT_FALSE(connection_is_own(as_address(*peer), local, me + 1)) << name;
    }
  }
  if (!ipv6) GTEST_SKIP() << "no IPv6 loopback here: only the IPv4 shapes were tried";
}

// Where no connection has those four numbers the kernel would answer with the listener that
// takes new ones: that is no far end, and on this machine's own address no far end is no
// connection of the user's. A peer at another machine's address holds no socket here and goes on.
TEST(ConnectionOwner, OnlyTheConnectionsOwnFarEndCounts) {
  auto listener = listen_on("127.0.0.1", false);
  ASSERT_TRUE(listener);
  const auto peer = ip_endpoint("127.0.0.1", listener->second);
  const auto made_up = ip_endpoint("127.0.0.1", 9);
  EXPECT_EQ(connection_far_end(as_address(*peer), as_address(*made_up)).kind, FarEnd::None);
  EXPECT_FALSE(connection_is_own(as_address(*peer), as_address(*made_up), ::geteuid()));
  for (const auto& own : test::this_machines_addresses()) {
    const auto* to = reinterpret_cast<const sockaddr*>(&own);
    EXPECT_FALSE(connection_is_own(to, to, ::geteuid())) << text_of(own);
  }

  const auto remote = ip_endpoint("203.0.113.7", 443);
  const auto lan = ip_endpoint("198.51.100.2", 50000);
  EXPECT_EQ(connection_far_end(as_address(*remote), as_address(*lan)).kind, FarEnd::None);
  EXPECT_TRUE(connection_is_own(as_address(*remote), as_address(*lan), ::geteuid()));
  sockaddr_storage unix_peer{};
  unix_peer.ss_family = AF_UNIX;
  EXPECT_FALSE(connection_is_own(as_address(unix_peer), as_address(*lan), ::geteuid()));
}

// A connection to an address of this machine that is not loopback ends at a socket of this
// machine, found and judged by its owner like a loopback one; a link-local one's far end is
// bound to its interface and found all the same.
TEST(ConnectionOwner, FindsTheFarEndOnThisMachinesOwnAddresses) {
  const auto addresses = test::this_machines_addresses();
  if (addresses.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  auto listener = listen_on("::", false);
  ASSERT_TRUE(listener);
  const uid_t me = ::geteuid();
  for (auto to : addresses) {
    if (to.ss_family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(&to)->sin6_port =
          htons(static_cast<uint16_t>(listener->second));
    else
      reinterpret_cast<sockaddr_in*>(&to)->sin_port =
          htons(static_cast<uint16_t>(listener->second));
    UniqueFd client(::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::connect(client.get(), as_address(to), length_of(to)), 0) << text_of(to);
    ASSERT_EQ(::getsockname(client.get(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_TRUE(connection_is_own(as_address(to), as_address(local), me)) << text_of(to);
    EXPECT_FALSE(connection_is_own(as_address(to), as_address(local), me + 1)) << text_of(to);
    UniqueFd accepted(::accept(listener->first.get(), nullptr, nullptr));
  }
}

// Root may route a whole prefix to this machine (`ip route add local`): no interface holds its
// addresses, yet a connection to one ends at a socket here. A socket bound to a device (which
// needs no privilege) is missed by the exact question; its owner is found all the same, by the
// device's index or by a look over every socket of the two ports, and judged like any other.
TEST(ConnectionOwner, FindsTheFarEndOnAPrefixRoutedHereWhateverItsDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network of its own";
  struct Case {
    const char* device;  // the listener's, if any
    const char* destination;
  };
  const Case cases[] = {
      {nullptr, "10.89.0.5"}, {nullptr, "2001:db8:aa::5"}, {nullptr, "::ffff:10.89.0.5"},
      {"lo", "10.89.0.5"},    {"lo", "2001:db8:aa::5"},    {"lo", "::ffff:10.89.0.5"},
  };
  const auto failure = test::in_own_network(
      {"route add local 10.89.0.0/24 dev lo", "-6 route add local 2001:db8:aa::/64 dev lo"}, [&] {
        const uid_t me = ::geteuid();
        for (const auto& c : cases) {
          const std::string name = std::string(c.destination) +
                                   (c.device != nullptr ? " bound to " : "") +
                                   (c.device != nullptr ? c.device : "");
          auto listener = listen_on("::", false, c.device);
          ASSERT_TRUE(listener) << name;
          auto client = connect_to(c.destination, listener->second);
          ASSERT_TRUE(client) << name;
          const auto peer = ip_endpoint(c.destination, listener->second);
          const sockaddr* local = as_address(client->second);
          const FarEndAnswer everywhere =
              connection_far_end(as_address(*peer), local, FarEndLookup::EveryDevice);
          EXPECT_EQ(everywhere.kind, FarEnd::Owner) << name;
          EXPECT_EQ(everywhere.uid, me) << name;
          EXPECT_TRUE(connection_is_own(as_address(*peer), local, me)) << name;
          EXPECT_FALSE(connection_is_own(as_address(*peer), local, me + 1)) << name;
        }
      });
  if (failure) GTEST_SKIP() << *failure;
}

// A kernel that will not say who holds the far end (netlink refused, as a sandbox may do) lets
// nothing go to an address of this machine, the user's own service's included: whose it is
// cannot be known. An address of another machine is reached while the routes can still be read.
TEST(ConnectionOwner, AKernelThatCannotNameTheFarEndLetsNothingGoToThisMachine) {
  struct Refusal {
    const char* name;
    int protocol;
    bool another_machine_reached;
  };
  const Refusal refusals[] = {{"every netlink socket refused", -1, false},
                              {"socket diagnostics refused", NETLINK_SOCK_DIAG, true}};
  // This machine's addresses besides loopback come from a network of the test's own.
  const bool own_network = ::geteuid() == 0;
  std::vector<const char*> hosts{"127.0.0.1", "::1"};
  if (own_network) hosts.insert(hosts.end(), {"10.77.0.1", "10.89.0.5", "2001:db8:aa::5"});
  const uid_t me = ::geteuid();
  const auto body = [&] {
    for (const auto& refusal : refusals)
      for (const char* host : hosts) {
        const std::string name = std::string(host) + ", " + refusal.name;
        const bool v6 = std::strchr(host, ':') != nullptr;
        auto listener = listen_on(v6 ? "::" : "0.0.0.0", false);
        if (!listener && v6) continue;  // no IPv6 here
        ASSERT_TRUE(listener) << name;
        auto client = connect_to(host, listener->second);
        ASSERT_TRUE(client) << name;
        const auto peer = ip_endpoint(host, listener->second);
        const sockaddr* local = as_address(client->second);
        ASSERT_TRUE(connection_is_own(as_address(*peer), local, me)) << name;
        const auto failure = test::with_netlink_refused(refusal.protocol, [&] {
          EXPECT_EQ(connection_far_end(as_address(*peer), local).kind, FarEnd::Unknown) << name;
          EXPECT_FALSE(connection_is_own(as_address(*peer), local, me)) << name;
        });
        ASSERT_FALSE(failure) << *failure;
      }
    const auto remote = ip_endpoint("203.0.113.7", 443);
    const auto lan = ip_endpoint("198.51.100.2", 50000);
    for (const auto& refusal : refusals) {
      const auto failure = test::with_netlink_refused(refusal.protocol, [&] {
        EXPECT_EQ(connection_is_own(as_address(*remote), as_address(*lan), me),
                  refusal.another_machine_reached)
            << refusal.name;
      });
      ASSERT_FALSE(failure) << *failure;
    }

    // Through the client: nothing reaches the user's own listener, and the request says why.
    test::ChildListener ours(me, {"127.0.0.1"});
    ASSERT_NE(ours.port(), 0);
    const auto failure = test::with_netlink_refused(-1, [&] {
      const auto http = HttpClient::build(std::chrono::seconds(10), kUserAgent);
      ASSERT_TRUE(http);
      HttpRequest request;
      request.method = HttpMethod::Post;
      request.url = "http://127.0.0.1:" + std::to_string(ours.port()) + "/api/index.php?r=login";
      request.body = R"({"password":"do-not-leak-this"})";
      const auto reply = http->send(request);
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), kServiceNotYours);
    });
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(ours.stop().bytes, 0);
  };
  std::optional<std::string> failure = test::with_netlink_refused(-1, [] {});
  if (failure) GTEST_SKIP() << *failure;
  if (own_network)
    failure =
        test::in_own_network({"addr add 10.77.0.1/32 dev lo", "route add local 10.89.0.0/24 dev lo",
                              "-6 route add local 2001:db8:aa::/64 dev lo"},
                             body);
  else
    body();
  if (failure) GTEST_SKIP() << *failure;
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
  EXPECT_EQ(connection_far_end(as_address(*peer), as_address(client->second)).kind,
            FarEnd::HalfOpen);
  EXPECT_FALSE(connection_is_own(as_address(*peer), as_address(client->second), ::geteuid()));
}

// One message of the kernel's reply.
template <class Body>
struct Reply {
  nlmsghdr header;
  Body body;
};

IpWords words_of(const char* ip) {
  const auto endpoint = ip_endpoint(ip, 0);
  return ip_words(reinterpret_cast<const sockaddr*>(&*endpoint))->first;
}

// The kernel's reply about the socket with a connection's four numbers names an owner only when
// it is that very socket (both addresses, both ports) and in a state that names its owner: the
// right socket in another state, or another socket in the right state, is not enough.
TEST(ConnectionOwner, AReplyNamesAnOwnerOnlyForTheFarEndInAnOwningState) {
  const TcpEnd their{words_of("192.168.5.9"), 8787};
  const TcpEnd ours{words_of("192.168.5.9"), 40000};
  constexpr uid_t kUid = 1234;
  struct Case {
    const char* name;
    int family;
    const char* src;
    unsigned sport;
    const char* dst;
    unsigned dport;
    unsigned state;
    FarEnd want;
  };
  const char* here = "192.168.5.9";
  const Case cases[] = {
      {"the far end, established", AF_INET, here, 8787, here, 40000, TCP_ESTABLISHED,
       FarEnd::Owner},
      {"the far end, its peer gone", AF_INET, here, 8787, here, 40000, TCP_CLOSE_WAIT,
       FarEnd::Owner},
      {"a dual-stack far end", AF_INET6, "::ffff:192.168.5.9", 8787, "::ffff:192.168.5.9", 40000,
       TCP_ESTABLISHED, FarEnd::Owner},
      {"the listener that takes new connections", AF_INET, "0.0.0.0", 8787, "0.0.0.0", 0,
       TCP_LISTEN, FarEnd::None},
      {"the listener's addresses, established", AF_INET, "0.0.0.0", 8787, "0.0.0.0", 0,
       TCP_ESTABLISHED, FarEnd::None},
      {"another own address", AF_INET, "192.168.5.10", 8787, here, 40000, TCP_ESTABLISHED,
       FarEnd::None},
      {"another far address", AF_INET, here, 8787, "192.168.5.10", 40000, TCP_ESTABLISHED,
       FarEnd::None},
      {"another own port", AF_INET, here, 8788, here, 40000, TCP_ESTABLISHED, FarEnd::None},
      {"another far port", AF_INET, here, 8787, here, 40001, TCP_ESTABLISHED, FarEnd::None},
      {"an IPv6 socket of other addresses", AF_INET6, "fd00::9", 8787, "fd00::9", 40000,
       TCP_ESTABLISHED, FarEnd::None},
      {"the far end, half open", AF_INET, here, 8787, here, 40000, TCP_SYN_RECV, FarEnd::HalfOpen},
      {"the far end, closed", AF_INET, here, 8787, here, 40000, TCP_TIME_WAIT, FarEnd::Ownerless},
      {"the far end, listening", AF_INET, here, 8787, here, 40000, TCP_LISTEN, FarEnd::Ownerless},
      {"the far end, shut", AF_INET, here, 8787, here, 40000, TCP_CLOSE, FarEnd::Ownerless},
  };
  for (const auto& c : cases) {
    Reply<inet_diag_msg> reply{};
    reply.header.nlmsg_len = sizeof reply;
    reply.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    reply.body.idiag_family = static_cast<__u8>(c.family);
    reply.body.idiag_state = static_cast<__u8>(c.state);
    reply.body.idiag_uid = kUid;
    reply.body.id.idiag_sport = htons(static_cast<uint16_t>(c.sport));
    reply.body.id.idiag_dport = htons(static_cast<uint16_t>(c.dport));
    ASSERT_EQ(::inet_pton(c.family, c.src, reply.body.id.idiag_src), 1) << c.name;
    ASSERT_EQ(::inet_pton(c.family, c.dst, reply.body.id.idiag_dst), 1) << c.name;
    const FarEndAnswer answer = read_far_end_answer(reply.header, their, ours);
    EXPECT_EQ(answer.kind, c.want) << c.name;
    if (c.want == FarEnd::Owner) {
      EXPECT_EQ(answer.uid, kUid) << c.name;
    }
  }

  // An error answer: no such socket, or no answer at all.
  for (const auto& [error, want] :
       {std::pair{ENOENT, FarEnd::None}, std::pair{EPERM, FarEnd::Unknown},
        std::pair{EINVAL, FarEnd::Unknown}}) {
    Reply<nlmsgerr> reply{};
    reply.header.nlmsg_len = sizeof reply;
    reply.header.nlmsg_type = NLMSG_ERROR;
    reply.body.error = -error;
    EXPECT_EQ(read_far_end_answer(reply.header, their, ours).kind, want) << std::strerror(error);
  }
  // A reply cut short, or of another kind, says nothing.
  Reply<inet_diag_msg> reply{};
  reply.header.nlmsg_len = NLMSG_LENGTH(sizeof reply.body) - 1;
  reply.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  EXPECT_EQ(read_far_end_answer(reply.header, their, ours).kind, FarEnd::Unknown);
  reply.header.nlmsg_len = sizeof reply;
  reply.header.nlmsg_type = NLMSG_DONE;
  EXPECT_EQ(read_far_end_answer(reply.header, their, ours).kind, FarEnd::Unknown);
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
