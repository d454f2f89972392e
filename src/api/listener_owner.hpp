#pragma once
// Who listens behind a loopback address. Any account on the machine may bind a free port on
// 127.0.0.1 before the service does. The kernel lists the sockets listening on a port with their
// address, owner, device and whether an IPv6 one takes IPv6 connections only (socket diagnostics
// over netlink, sock_diag(7)); a connection is opened only where every socket listening there,
// able to take it, belongs to this program's user. The list is a picture taken before
// connecting, so this only steers away from a foreign listener early (curl then tries the name's
// next address); what decides is the check on the connection itself (connection_owner.hpp), and
// this one never refuses what that check would let through.

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

#include "api/ip_words.hpp"

namespace zelt {

// The error a request gets, before anything is sent, when another user's socket listens there
// or holds the other end of the connection.
inline constexpr std::string_view kServiceNotYours = "service_not_yours";

// Whether an HTTP client looks the listeners up before connecting, or leaves the decision to the
// check on the connection alone (as tests do to reach that check).
enum class ListenerLookup { BeforeConnecting, Skipped };

// A listening socket: its address (see ip_words.hpp), port, owner, the device it is bound to
// (0: none) and, for an IPv6 one, whether it takes IPv6 connections only.
struct Listener {
  IpWords address;
  unsigned port = 0;
  uid_t uid = 0;
  unsigned device = 0;
  bool v6only = false;
};

// One message of the kernel's list of listening sockets; none for anything else.
std::optional<Listener> read_listener(const nlmsghdr& message);

// Whether a connection to `to` (a loopback address and port) would reach a socket of
// `listeners` that belongs to another uid than `uid`.
bool foreign_listener_takes(const std::vector<Listener>& listeners, const sockaddr* to, uid_t uid);

// True for 127.0.0.0/8, ::1, their IPv4-mapped forms and the unspecified addresses (0.0.0.0 and
// ::, which connect to this machine): destinations where a local listener answers.
bool is_loopback_destination(const sockaddr* address);

// False when a connection to `address` would reach a listening socket of another uid than
// `uid`; true otherwise (also when nothing listens: that connection fails on its own, and when
// the kernel cannot list the listeners: the check on the connection then decides). Only
// loopback destinations are looked up.
bool loopback_listener_is_own(const sockaddr* address, uid_t uid);

}  // namespace zelt
