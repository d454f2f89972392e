#pragma once
// An IP address as 32-bit words in the order the kernel prints and reports them, IPv4 kept in its
// IPv4-mapped IPv6 form (::ffff:a.b.c.d) so that one comparison serves both families.

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace zelt {

using IpWords = std::array<std::uint32_t, 4>;

// An IPv4 address (in network byte order) in its mapped form.
IpWords mapped_v4(std::uint32_t raw_v4);
bool is_mapped_v4(const IpWords& w);

// The address and port of an IPv4 or IPv6 socket address; none for another family.
std::optional<std::pair<IpWords, unsigned>> ip_words(const sockaddr* address);

// 127.0.0.0/8, ::1, their mapped forms, and the unspecified addresses (0.0.0.0, :: and
// ::ffff:0.0.0.0, which connect to this machine).
bool is_loopback_words(const IpWords& w);

// The address a connection to `w` reaches: 127.0.0.1 for 0.0.0.0 and ::ffff:0.0.0.0, ::1 for ::,
// `w` itself otherwise.
IpWords connected_address(const IpWords& w);

}  // namespace zelt
