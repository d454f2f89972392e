#pragma once
// This machine's own addresses and names: where a connection ends at a socket of this machine
// rather than at another machine's. Besides loopback, any address an interface holds is one:
// a LAN address, a global or link-local IPv6 address; and this machine's host name.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/ip_words.hpp"

namespace zelt {

// The indexes of this machine's interfaces that hold `address` (see ip_words.hpp), a loopback
// interface holding the whole IPv4 range of its address (127.0.0.0/8 among them); empty when no
// interface does; none when the interfaces cannot be listed.
std::optional<std::vector<unsigned>> interfaces_holding(const IpWords& address);

// Whether a connection to `address` stays on this machine: a loopback or unspecified address,
// or one an interface holds (every address, when the interfaces cannot be listed).
bool address_is_this_machines(const IpWords& address);

// The addresses a name resolves to, when the resolver answers within `within`: getaddrinfo has
// no time limit of its own, so it runs on a thread of its own and a late answer is dropped there.
std::optional<std::vector<IpWords>> addresses_of(const std::string& name,
                                                 std::chrono::milliseconds within);

// The address a URL's host spells as a literal (IPv4 in any form inet_aton takes, a bracketed
// IPv6 literal with or without its zone); none for a name.
std::optional<IpWords> host_literal(std::string_view host);

// Whether the host of a URL names this machine, decided without asking a resolver (one that
// never answers would hold every request): "localhost" and the names under it, with or without
// a final dot, this machine's own host name, a loopback or unspecified address, or an address an
// interface holds. Any other name counts as another machine's. When the interfaces cannot be
// listed, every address counts as this machine's.
bool host_is_this_machine(std::string_view host);

}  // namespace zelt
