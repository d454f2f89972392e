#pragma once
// Whether the kernel delivers a destination on this machine. Besides the addresses its interfaces
// hold, root may route a whole prefix here (`ip route add local PREFIX dev lo`): no interface
// holds such an address, yet every connection to it ends at a socket of this machine. The
// kernel's own route lookup (rtnetlink, RTM_GETROUTE) answers for both.

#include <optional>

#include "api/ip_words.hpp"

namespace zelt {

// True when the route to `address` (see ip_words.hpp) is of type local, false when it leads
// elsewhere or nowhere; none when the kernel cannot be asked or gives no clear answer.
std::optional<bool> routed_to_this_machine(const IpWords& address);

}  // namespace zelt
