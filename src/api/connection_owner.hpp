#pragma once
// Who holds the far end of an established TCP connection to this machine. The server end of a
// loopback connection is a socket of the account that listened there when the connection was
// made; the kernel's socket-diagnostics netlink interface finds that one socket by the
// connection's four numbers (sock_diag(7)). Asked after the connection is made and before a byte
// is sent, the answer is about the connection itself: a listener that came or went meanwhile
// cannot change it.

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace zelt {

// An IP address in text ("127.0.0.1", "::1", "::ffff:127.0.0.1") and a port, as a socket
// address; none for anything else.
std::optional<sockaddr_storage> ip_endpoint(std::string_view ip, int port);

// The uid of the socket at the other end of this machine's TCP connection from `local` to
// `peer` (both as this side sees them). None when the kernel knows no such socket in a state
// that names its owner (a half-open or closed one), or cannot be asked.
std::optional<uid_t> connection_peer_owner(const sockaddr* peer, const sockaddr* local);

// Whether a request may go out on the connection from `local` to `peer`: always for a peer that
// is not a loopback destination (see listener_owner.hpp); for a loopback one only when the
// socket at the other end belongs to `uid`.
bool connection_is_own(const sockaddr* peer, const sockaddr* local, uid_t uid);

}  // namespace zelt
