#include "api/this_machine.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "api/local_route.hpp"
#include "api/name_addresses.hpp"

namespace zelt {
namespace {

// Whether the first `bits` bits of two IPv4 addresses (network byte order) agree.
bool same_v4_prefix(std::uint32_t a, std::uint32_t b, unsigned bits) {
  if (bits == 0) return true;
  const std::uint32_t mask = bits >= 32 ? ~0u : ~((1u << (32 - bits)) - 1);
  return (ntohl(a) & mask) == (ntohl(b) & mask);
}

unsigned prefix_length(const sockaddr* netmask) {
  if (netmask == nullptr || netmask->sa_family != AF_INET) return 32;
  std::uint32_t mask = 0;
  std::memcpy(&mask, &reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr, sizeof mask);
  return static_cast<unsigned>(__builtin_popcount(mask));
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<std::vector<unsigned>> interfaces_holding(const IpWords& address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<unsigned> holders;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    const auto held = ip_words(i->ifa_addr);
    if (!held) continue;
    // A loopback interface takes every IPv4 address of its address's range as its own.
    const bool holds =
        held->first == address ||
        ((i->ifa_flags & IFF_LOOPBACK) != 0 && is_mapped_v4(held->first) && is_mapped_v4(address) &&
         same_v4_prefix(held->first[3], address[3], prefix_length(i->ifa_netmask)));
    if (!holds) continue;
    const unsigned index = ::if_nametoindex(i->ifa_name);
    if (index != 0 && std::find(holders.begin(), holders.end(), index) == holders.end())
      holders.push_back(index);
  }
  ::freeifaddrs(list);
  return holders;
}

bool address_is_this_machines(const IpWords& reached,
                              const std::optional<std::vector<unsigned>>& holders) {
  if (is_loopback_words(reached)) return true;
  if (!holders || !holders->empty()) return true;
  return routed_to_this_machine(reached).value_or(false);
}

bool address_is_this_machines(const IpWords& address) {
  const IpWords reached = connected_address(address);
  return address_is_this_machines(reached, interfaces_holding(reached));
}

std::optional<IpWords> host_literal(std::string_view host) {
  std::string name(host);
  if (name.starts_with('[') && name.ends_with(']')) {
    name = name.substr(1, name.size() - 2);
    name = name.substr(0, name.find('%'));  // the zone: which interface, not which address
  }
  sockaddr_storage literal{};
  auto* in = reinterpret_cast<sockaddr_in*>(&literal);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&literal);
  // inet_aton takes every spelling of an IPv4 address that a URL may carry ("127.1" too).
  if (name.find(':') == std::string::npos && ::inet_aton(name.c_str(), &in->sin_addr) != 0) {
    in->sin_family = AF_INET;
  } else if (::inet_pton(AF_INET6, name.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
  } else {
    return std::nullopt;
  }
  const auto words = ip_words(reinterpret_cast<const sockaddr*>(&literal));
  if (!words) return std::nullopt;
  return words->first;
}

bool host_is_this_machine(std::string_view host) {
  std::string name = lower_case(host);
  if (name.ends_with('.')) name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  if (const auto literal = host_literal(name)) return address_is_this_machines(*literal);
  char own[256] = {};
  if (::gethostname(own, sizeof own - 1) == 0 && own[0] != '\0' && name == lower_case(own))
    return true;
  const auto addresses = addresses_of(name);
  return addresses && std::any_of(addresses->begin(), addresses->end(),
                                  [](const IpWords& a) { return address_is_this_machines(a); });
}

}  // namespace zelt
