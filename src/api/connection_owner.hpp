#pragma once
// Who holds the far end of an established TCP connection. A connection that stays on this
// machine (to a loopback address, or to any other address one of its interfaces holds) ends at a
// socket of the account that listened there when the connection was made; the kernel's
// socket-diagnostics netlink interface finds that one socket by the connection's four numbers
// (sock_diag(7)), whatever the address, and finds none for a connection to another machine.
// Asked after the connection is made and before a byte is sent, the answer is about the
// connection itself: a listener that came or went meanwhile cannot change it.

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

#include "api/ip_words.hpp"

namespace zelt {

// An IP address in text ("127.0.0.1", "::1", "::ffff:127.0.0.1") and a port, as a socket
// address; none for anything else.
std::optional<sockaddr_storage> ip_endpoint(std::string_view ip, int port);

// One end of a TCP connection: its address (see ip_words.hpp) and port.
struct TcpEnd {
  IpWords address;
  unsigned port;
};

// What the kernel says of the socket with a connection's four numbers.
enum class FarEnd {
  Owner,      // a socket of this machine, in a state that names its owner
  HalfOpen,   // a socket of this machine whose handshake is not over: it names no owner yet
  Ownerless,  // a socket of this machine in another state that names no owner (closed)
  None,       // no socket of this machine (of this network namespace) has those four numbers
  Unknown,    // the kernel could not be asked, or its answer could not be read
};

struct FarEndAnswer {
  FarEnd kind = FarEnd::Unknown;
  uid_t uid = 0;  // for FarEnd::Owner
};

// Reads one message of the kernel's reply to the question about the socket whose own end is
// `their` and whose far end is `ours`.
FarEndAnswer read_far_end_answer(const nlmsghdr& message, const TcpEnd& their, const TcpEnd& ours);

// How the kernel is asked for a far end: by the connection's four numbers alone, which misses a
// socket bound to a device (SO_BINDTODEVICE, and every link-local connection's far end), or by
// a look over every socket of the connection's two ports, matched on its addresses.
enum class FarEndLookup { Exact, EveryDevice };

// The far end of this machine's TCP connection from `local` to `peer` (both as this side sees
// them). The exact question finds a socket bound to a device by that device's index (`device`);
// 0 finds the others.
FarEndAnswer connection_far_end(const sockaddr* peer, const sockaddr* local,
                                FarEndLookup how = FarEndLookup::Exact, unsigned device = 0);

// Whether a request may go out on the connection from `local` to `peer`: when a socket of this
// machine holds the far end, whatever device it is bound to, only when it belongs to `uid`; when
// none does (or the kernel cannot say), only when `peer` is another machine's address: neither
// loopback, nor routed to this machine, nor held by an interface of it, nor the connection's own
// local address.
bool connection_is_own(const sockaddr* peer, const sockaddr* local, uid_t uid);

}  // namespace zelt
