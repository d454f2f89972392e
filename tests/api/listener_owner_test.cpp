#include "api/listener_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace zelt {
namespace {

constexpr const char* kHeading4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
constexpr const char* kHeading6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One row as the kernel prints it: ADDR:PORT in hex, the state, the owner's uid.
std::string row(const std::string& local, const char* state, int uid) {
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 " +
         std::to_string(uid) + "        0 4242 1 0000000000000000 100 0 0 10 0\n";
}

// 127.0.0.1 and ::1 as the tables print them on this machine (words in host byte order).
std::string v4_hex(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  char out[9];
  std::snprintf(out, sizeof out, "%08X", a.s_addr);
  return out;
}
std::string v6_hex(const char* text) {
  in6_addr a{};
  inet_pton(AF_INET6, text, &a);
  std::uint32_t words[4];
  std::memcpy(words, &a, sizeof words);
  char out[33];
  std::snprintf(out, sizeof out, "%08X%08X%08X%08X", words[0], words[1], words[2], words[3]);
  return out;
}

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

constexpr int kMe = 1000;
constexpr int kOther = 1001;

TEST(ListenerOwner, OnlyListenersThatCouldTakeTheConnectionCount) {
  struct Case {
    const char* name;
    std::string tcp;                  // rows of the IPv4 table
    std::optional<std::string> tcp6;  // rows of the IPv6 table; none: no such table
    const char* address;
    bool own;
  };
  const std::string port = ":2253";  // 8787
  const Case cases[] = {
      {"own listener", row(v4_hex("127.0.0.1") + port, "0A", kMe), "", "127.0.0.1", true},
      {"another user's listener", row(v4_hex("127.0.0.1") + port, "0A", kOther), "", "127.0.0.1",
       false},
      {"another user's on the wildcard", row(v4_hex("0.0.0.0") + port, "0A", kOther), "",
       "127.0.0.9", false},
      {"another user's on another loopback address", row(v4_hex("127.0.0.2") + port, "0A", kOther),
       "", "127.0.0.1", true},
      {"another user's on another port", row(v4_hex("127.0.0.1") + ":2254", "0A", kOther), "",
       "127.0.0.1", true},
      {"a connection, not a listener", row(v4_hex("127.0.0.1") + port, "01", kOther), "",
       "127.0.0.1", true},
      {"nothing listens", "", "", "127.0.0.1", true},
      {"both ours", row(v4_hex("127.0.0.1") + port, "0A", kMe), row(v6_hex("::") + port, "0A", kMe),
       "127.0.0.1", true},
      {"another user's dual-stack wildcard", row(v4_hex("127.0.0.1") + port, "0A", kMe),
       row(v6_hex("::") + port, "0A", kOther), "127.0.0.1", false},
      {"another user's mapped address", "", row(v6_hex("::ffff:127.0.0.1") + port, "0A", kOther),
       "127.0.0.1", false},
      {"another user's on ::1", "", row(v6_hex("::1") + port, "0A", kOther), "::1", false},
      {"another user's mapped wildcard", "", row(v6_hex("::ffff:0.0.0.0") + port, "0A", kOther),
       "127.0.0.2", false},
      {"a mapped wildcard does not take ::1", "",
       row(v6_hex("::ffff:0.0.0.0") + port, "0A", kOther), "::1", true},
      {"::ffff:0.0.0.0 reaches 127.0.0.1", row(v4_hex("127.0.0.1") + port, "0A", kOther), "",
       "::ffff:0.0.0.0", false},
      {"an IPv4 wildcard does not take ::1", row(v4_hex("0.0.0.0") + port, "0A", kOther), "", "::1",
       true},
      {"0.0.0.0 reaches 127.0.0.1", row(v4_hex("127.0.0.1") + port, "0A", kOther), "", "0.0.0.0",
       false},
      {"no IPv6 table", row(v4_hex("127.0.0.1") + port, "0A", kMe), std::nullopt, "127.0.0.1",
       true},
      {"a remote address is not looked up", row(v4_hex("0.0.0.0") + port, "0A", kOther), "",
       "192.0.2.7", true},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    dir.write("tcp", kHeading4 + c.tcp);
    if (c.tcp6) dir.write("tcp6", kHeading6 + *c.tcp6);
    EXPECT_EQ(loopback_listener_is_own(to(c.address, 8787).get(), kMe, dir.path()), c.own)
        << c.name;
  }
}

TEST(ListenerOwner, UnreadableTablesRefuseLoopbackOnly) {
  test::TempDir dir;  // holds no tables
  EXPECT_FALSE(loopback_listener_is_own(to("127.0.0.1", 8787).get(), kMe, dir.path()));
  EXPECT_FALSE(loopback_listener_is_own(to("::1", 8787).get(), kMe, dir.path()));
  EXPECT_TRUE(loopback_listener_is_own(to("203.0.113.5", 443).get(), kMe, dir.path()));
  EXPECT_TRUE(loopback_listener_is_own(to("2001:db8::1", 443).get(), kMe, dir.path()));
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
