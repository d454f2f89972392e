#include "api/listener_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/netlink_refused.hpp"
#include "util/unique_fd.hpp"

namespace zelt {
namespace {

struct Destination {
  sockaddr_storage storage{};
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

Destination to(const char* address, unsigned short port) {
  Destination d;
  if (std::strchr(address, ':')) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&d.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    inet_pton(AF_INET6, address, &in6->sin6_addr);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&d.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    inet_pton(AF_INET, address, &in->sin_addr);
  }
  return d;
}

IpWords words_of(const char* address) {
  return ip_words(to(address, 0).get())->first;
}

constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 1001;

// A listener on port 8787 (as the kernel lists it: an IPv4 one in its mapped form).
Listener on(const char* address, uid_t uid, bool v6only = false, unsigned device = 0,
            unsigned port = 8787) {
  return Listener{words_of(address), port, uid, device, v6only};
}

TEST(ListenerOwner, OnlyListenersThatCouldTakeTheConnectionCount) {
  struct Case {
    const char* name;
    std::vector<Listener> listeners;
    const char* address;
    bool own;
  };
  const Case cases[] = {
      {"own listener", {on("127.0.0.1", kMe)}, "127.0.0.1", true},
      {"another user's listener", {on("127.0.0.1", kOther)}, "127.0.0.1", false},
      {"another user's on the wildcard", {on("0.0.0.0", kOther)}, "127.0.0.9", false},
      {"another user's on another loopback address", {on("127.0.0.2", kOther)}, "127.0.0.1", true},
      {"another user's on another port",
       {on("127.0.0.1", kOther, false, 0, 8788)},
       "127.0.0.1",
       true},
      {"nothing listens", {}, "127.0.0.1", true},
      {"both ours", {on("127.0.0.1", kMe), on("::", kMe)}, "127.0.0.1", true},
      {"another user's dual-stack wildcard",
       {on("127.0.0.1", kMe), on("::", kOther)},
       "127.0.0.1",
       false},
      // An IPv6-only socket takes no IPv4 connection: the user's own service beside it is
      // reached, and only IPv6 destinations are another user's.
      {"another user's IPv6-only wildcard beside ours",
       {on("127.0.0.1", kMe), on("::", kOther, true)},
       "127.0.0.1",
       true},
      {"another user's IPv6-only wildcard, on 0.0.0.0", {on("::", kOther, true)}, "0.0.0.0", true},
      {"another user's IPv6-only wildcard takes ::1",
       {on("127.0.0.1", kMe), on("::", kOther, true)},
       "::1",
       false},
      {"another user's IPv6-only wildcard takes ::", {on("::", kOther, true)}, "::", false},
      {"another user's mapped address", {on("::ffff:127.0.0.1", kOther)}, "127.0.0.1", false},
      {"another user's on ::1", {on("::1", kOther, true)}, "::1", false},
      {"another user's mapped wildcard", {on("::ffff:0.0.0.0", kOther)}, "127.0.0.2", false},
      {"a mapped wildcard does not take ::1", {on("::ffff:0.0.0.0", kOther)}, "::1", true},
      {"::ffff:0.0.0.0 reaches 127.0.0.1", {on("127.0.0.1", kOther)}, "::ffff:0.0.0.0", false},
      {"an IPv4 wildcard does not take ::1", {on("0.0.0.0", kOther)}, "::1", true},
      {"0.0.0.0 reaches 127.0.0.1", {on("127.0.0.1", kOther)}, "0.0.0.0", false},
      // A socket bound to a device takes only what arrives there: loopback connections arrive
      // on the loopback interface (index 1).
      {"another user's bound to the loopback interface",
       {on("0.0.0.0", kOther, false, 1)},
       "127.0.0.1",
       false},
      {"another user's bound to another device",
       {on("0.0.0.0", kOther, false, 7)},
       "127.0.0.1",
       true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!foreign_listener_takes(c.listeners, to(c.address, 8787).get(), kMe), c.own)
        << c.name;
}

// One message of the kernel's list: a socket with the attributes that follow it.
struct Message {
  nlmsghdr header;
  inet_diag_msg body;
  rtattr attribute;
  unsigned char value;
  unsigned char padding[3];
};

TEST(ListenerOwner, ReadsTheKernelsListOfListeners) {
  struct Case {
    const char* name;
    int family;
    const char* address;
    unsigned state;
    unsigned device;
    int v6only;  // the attribute's value; -1: no attribute
    bool listed;
  };
  const Case cases[] = {
      {"an IPv4 listener", AF_INET, "127.0.0.1", TCP_LISTEN, 0, -1, true},
      {"a dual-stack IPv6 one", AF_INET6, "::", TCP_LISTEN, 0, 0, true},
      {"an IPv6-only one", AF_INET6, "::", TCP_LISTEN, 0, 1, true},
      {"one bound to a device", AF_INET, "0.0.0.0", TCP_LISTEN, 1, -1, true},
      {"a mapped address", AF_INET6, "::ffff:127.0.0.1", TCP_LISTEN, 0, 0, true},
      {"a connection, not a listener", AF_INET, "127.0.0.1", TCP_ESTABLISHED, 0, -1, false},
      {"another family", AF_UNIX, "127.0.0.1", TCP_LISTEN, 0, -1, false},
  };
  for (const auto& c : cases) {
    Message m{};
    m.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    m.header.nlmsg_len = NLMSG_LENGTH(sizeof m.body);
    m.body.idiag_family = static_cast<__u8>(c.family);
    m.body.idiag_state = static_cast<__u8>(c.state);
    m.body.idiag_uid = kOther;
    m.body.id.idiag_sport = htons(8787);
    m.body.id.idiag_if = c.device;
    ASSERT_EQ(inet_pton(c.family == AF_INET6 ? AF_INET6 : AF_INET, c.address, m.body.id.idiag_src),
              1);
    if (c.v6only >= 0) {
      m.attribute.rta_type = INET_DIAG_SKV6ONLY;
      m.attribute.rta_len = RTA_LENGTH(1);
      m.value = static_cast<unsigned char>(c.v6only);
      m.header.nlmsg_len = sizeof m;
    }
    const auto l = read_listener(m.header);
    ASSERT_EQ(l.has_value(), c.listed) << c.name;
    if (!l) continue;
    EXPECT_EQ(l->address, words_of(c.address)) << c.name;
    EXPECT_EQ(l->port, 8787u) << c.name;
    EXPECT_EQ(l->uid, kOther) << c.name;
    EXPECT_EQ(l->device, c.device) << c.name;
    EXPECT_EQ(l->v6only, c.v6only == 1) << c.name;
  }
  Message m{};
  m.header.nlmsg_type = NLMSG_DONE;
  m.header.nlmsg_len = NLMSG_LENGTH(sizeof m.body);
  EXPECT_FALSE(read_listener(m.header));
  m.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  m.header.nlmsg_len = NLMSG_LENGTH(sizeof m.body) - 1;
  EXPECT_FALSE(read_listener(m.header));
}

// A socket of ours listening on a free port of `address`; none where it cannot be made.
std::optional<std::pair<UniqueFd, unsigned short>> listen_on(const char* address, bool v6only,
                                                             const char* device) {
  Destination where = to(address, 0);
  UniqueFd fd(::socket(where.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const socklen_t length =
      where.storage.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (where.storage.ss_family == AF_INET6) {
    const int only = v6only ? 1 : 0;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (device != nullptr &&
      ::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, device, std::strlen(device)) != 0)
    return std::nullopt;
  socklen_t got = sizeof where.storage;
  if (::bind(fd.get(), where.get(), length) != 0 || ::listen(fd.get(), 4) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&where.storage), &got) != 0)
    return std::nullopt;
  const auto port = static_cast<unsigned short>(ip_words(where.get())->second);
  return std::pair{std::move(fd), port};
}

// The kernel's own list, for sockets of ours in every shape: whatever would take a connection
// counts against another uid, an IPv6-only socket never for an IPv4 destination, a socket bound
// to another device than loopback never.
TEST(ListenerOwner, TheKernelsListSaysWhatEachSocketTakes) {
  struct Case {
    const char* bound;
    bool v6only;
    const char* device;
    bool takes_v4;
    bool takes_v6;
  };
  const Case cases[] = {
      {"127.0.0.1", false, nullptr, true, false}, {"0.0.0.0", false, nullptr, true, false},
      {"::", false, nullptr, true, true},         {"::", true, nullptr, false, true},
      {"::1", true, nullptr, false, true},        {"::ffff:0.0.0.0", false, nullptr, true, false},
      {"0.0.0.0", false, "lo", true, false},      {"::", true, "lo", false, true},
  };
  const uid_t me = ::geteuid();
  bool without_ipv6 = false;
  for (const auto& c : cases) {
    const std::string name = std::string(c.bound) + (c.v6only ? " v6only" : "") +
                             (c.device != nullptr ? std::string(" on ") + c.device : "");
    const auto listener = listen_on(c.bound, c.v6only, c.device);
    if (!listener && std::strchr(c.bound, ':') != nullptr) {
      without_ipv6 = true;
      continue;
    }
    ASSERT_TRUE(listener) << name;
    for (const auto& [address, takes] :
         {std::pair{"127.0.0.1", c.takes_v4}, std::pair{"::1", c.takes_v6}}) {
      const auto destination = to(address, listener->second);
      EXPECT_TRUE(loopback_listener_is_own(destination.get(), me)) << name << " <- " << address;
      EXPECT_EQ(loopback_listener_is_own(destination.get(), me + 1), !takes)
          << name << " <- " << address;
    }
    // Only loopback destinations are looked up.
    EXPECT_TRUE(loopback_listener_is_own(to("192.0.2.7", listener->second).get(), me + 1));
  }
  if (without_ipv6) GTEST_SKIP() << "no IPv6 loopback here: only the IPv4 shapes were tried";
}

// Where the kernel will not list its sockets the check on the connection decides: nothing is
// refused here.
TEST(ListenerOwner, AKernelThatCannotListLeavesTheDecisionToTheConnection) {
  const auto listener = listen_on("127.0.0.1", false, nullptr);
  ASSERT_TRUE(listener);
  const auto destination = to("127.0.0.1", listener->second);
  ASSERT_FALSE(loopback_listener_is_own(destination.get(), ::geteuid() + 1));
  const auto failure = test::with_netlink_refused(NETLINK_SOCK_DIAG, [&] {
    EXPECT_TRUE(loopback_listener_is_own(destination.get(), ::geteuid() + 1));
  });
  if (failure) GTEST_SKIP() << *failure;
}

TEST(ListenerOwner, LoopbackDestinations) {
  for (const char* address :
       {"127.0.0.1", "127.255.0.3", "0.0.0.0", "::1", "::", "::ffff:127.0.0.1"})
    EXPECT_TRUE(is_loopback_destination(to(address, 1).get())) << address;
  for (const char* address : {"128.0.0.1", "10.0.0.1", "::2", "::ffff:10.0.0.1", "fe80::1"})
    EXPECT_FALSE(is_loopback_destination(to(address, 1).get())) << address;
}

}  // namespace
}  // namespace zelt
