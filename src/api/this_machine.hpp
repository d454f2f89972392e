#pragma once
// This machine's own addresses and names: where a connection ends at a socket of this machine
// rather than at another machine's. Besides loopback, any address an interface holds is one (a
// LAN address, a global or link-local IPv6 address), and any the kernel routes here; and this
// machine's host name, or a name that resolves to one of them.

#include <optional>
#include <string_view>
#include <vector>

#include "api/ip_words.hpp"

namespace zelt {

// The indexes of this machine's interfaces that hold `address` (see ip_words.hpp), a loopback
// interface holding the whole IPv4 range of its address (127.0.0.0/8 among them); empty when no
// interface does; none when the interfaces cannot be listed.
std::optional<std::vector<unsigned>> interfaces_holding(const IpWords& address);

// Whether a connection to `address` ends on this machine: a loopback or unspecified address, one
// an interface holds, or one the kernel routes here (a prefix root routed with `ip route add
// local`); an IPv4-mapped address counts as its IPv4 address. Every address counts as this
// machine's when the interfaces cannot be listed. The one answer for the proxy decision and the
// check on a connection.
bool address_is_this_machines(const IpWords& address);

// The same for an address a connection reaches (see connected_address), whose holders
// interfaces_holding has already listed.
bool address_is_this_machines(const IpWords& reached,
                              const std::optional<std::vector<unsigned>>& holders);

// The address a URL's host spells as a literal (IPv4 in any form inet_aton takes, a bracketed
// IPv6 literal with or without its zone); none for a name.
std::optional<IpWords> host_literal(std::string_view host);

// Whether the host of a URL names this machine: "localhost" and the names under it, with or
// without a final dot, this machine's own host name, an address of this machine (as
// address_is_this_machines answers), or a name any of whose addresses is one: the hosts file's,
// or the resolver's within a short bound (see name_addresses.hpp). A name the resolver does not
// answer for in time counts as another machine's.
bool host_is_this_machine(std::string_view host);

}  // namespace zelt
