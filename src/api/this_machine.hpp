#pragma once
// This machine's own addresses and names: where a connection ends at a socket of this machine
// rather than at another machine's. Besides loopback, any address an interface holds is one:
// a LAN address, a global or link-local IPv6 address, and the host name that resolves to them.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "api/ip_words.hpp"

namespace zelt {

// The indexes of this machine's interfaces that hold `address` (see ip_words.hpp), a loopback
// interface holding the whole IPv4 range of its address (127.0.0.0/8 among them); empty when no
// interface does; none when the interfaces cannot be listed.
std::optional<std::vector<unsigned>> interfaces_holding(const IpWords& address);

// Whether the host of a URL (a name, an IPv4 literal, a bracketed IPv6 literal with or without
// its zone) names this machine: "localhost" and the names under it, a loopback or unspecified
// address, an address an interface holds, or a name that resolves to one of these. A name is
// resolved on a thread of its own and waited for at most `within`; a name that does not resolve
// in that time counts as another machine's. When the interfaces cannot be listed, every address
// counts as this machine's.
bool host_is_this_machine(std::string_view host, std::chrono::milliseconds within);

}  // namespace zelt
