#pragma once
// Who listens behind a loopback address. Any account on the machine may bind a free port on
// 127.0.0.1 before the service does. Linux lists each socket with its local address, state and
// owner in /proc/net/tcp and /proc/net/tcp6; a connection is opened only where every socket
// listening there, able to take it, belongs to this program's user. The tables are a picture
// taken before connecting, so this only steers away from a foreign listener early (curl then
// tries the name's next address); what decides is the check on the connection itself
// (connection_owner.hpp).

#include <sys/socket.h>
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace zelt {

// The error a request gets, before anything is sent, when another user's socket listens there
// or holds the other end of the connection.
inline constexpr std::string_view kServiceNotYours = "service_not_yours";

// True for 127.0.0.0/8, ::1, their IPv4-mapped forms and the unspecified addresses (0.0.0.0 and
// ::, which connect to this machine): destinations where a local listener answers.
bool is_loopback_destination(const sockaddr* address);

// False when a connection to `address` would reach a listening socket of another uid than
// `uid`, or the tables under proc_net cannot be read; true otherwise (also when nothing listens:
// that connection fails on its own). Only loopback destinations are looked up.
bool loopback_listener_is_own(const sockaddr* address, uid_t uid,
                              const std::filesystem::path& proc_net = "/proc/net");

}  // namespace zelt
