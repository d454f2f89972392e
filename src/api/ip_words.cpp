/*
 * Turns socket addresses into IpWords with IPv4 in mapped form, so loopback checks and the
 * connected-address rewrite each compare one array type.
 */
#include "api/ip_words.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace zelt {

IpWords mapped_v4(std::uint32_t raw_v4) {
  IpWords w{0, 0, 0, raw_v4};
  // Copied as bytes so the marker keeps network order on any host; word 3 stays the raw IPv4.
  std::memcpy(&w[2], "\0\0\xff\xff", 4);
  return w;
}

bool is_mapped_v4(const IpWords& w) {
  // Rebuilding from word 3 copies it unchanged, so only words 0 to 2 decide.
  return w == mapped_v4(w[3]);
}

std::optional<std::pair<IpWords, unsigned>> ip_words(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return std::pair{mapped_v4(in.sin_addr.s_addr), unsigned{ntohs(in.sin_port)}};
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    IpWords w{};
    std::memcpy(w.data(), &in6.sin6_addr, sizeof w);
    return std::pair{w, unsigned{ntohs(in6.sin6_port)}};
  }
  return std::nullopt;
}

bool is_loopback_words(const IpWords& w) {
  if (w == IpWords{}) return true;  // ::
  if (is_mapped_v4(w)) {
    // Word 3 holds network order, so its first byte is the address's first octet.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w[3]);
    return bytes[0] == 127 || w[3] == 0;  // 127.0.0.0/8 or 0.0.0.0
  }
  in6_addr a{};
  std::memcpy(&a, w.data(), sizeof a);
  return IN6_IS_ADDR_LOOPBACK(&a);
}

IpWords connected_address(const IpWords& w) {
  if (w == mapped_v4(0)) return mapped_v4(htonl(INADDR_LOOPBACK));
  if (w == IpWords{}) {
    IpWords loop{};
    const in6_addr any_loop = IN6ADDR_LOOPBACK_INIT;
    std::memcpy(loop.data(), &any_loop, sizeof loop);
    return loop;
  }
  return w;
}

}  // namespace zelt
