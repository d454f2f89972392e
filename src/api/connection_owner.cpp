#include "api/connection_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/sock_diag.hpp"
#include "api/this_machine.hpp"
#include "util/unique_fd.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

// The loopback interface has this index in every network namespace.
constexpr unsigned kLoopbackDevice = 1;

// A connection whose far end is still half open is waited for this long at most: on this
// machine the handshake is over before connect() returns, unless the listener's accept queue is
// full, where the far end is made on the peer's next try (a second later).
constexpr auto kHalfOpenWait = 2500ms;

// The states in which the kernel reports a whole socket with its owner: the connection is up or
// being closed. A half-open far end (SYN_RECV, maybe only a bare request) and a closed one
// (TIME_WAIT) come with uid 0 whoever listened.
bool names_owner(unsigned state) {
  switch (state) {
    case TCP_ESTABLISHED:
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
      return true;
    default:
      return false;
  }
}

// An address of a diagnostics message in the form of ip_words.hpp.
IpWords diag_address(unsigned family, const __be32 (&words)[4]) {
  if (family == AF_INET) return mapped_v4(words[0]);
  IpWords w{};
  std::memcpy(w.data(), words, sizeof w);
  return w;
}

void put_address(int family, const IpWords& w, __be32 (&words)[4]) {
  if (family == AF_INET) {
    words[0] = w[3];
    return;
  }
  std::memcpy(words, w.data(), sizeof words);
}

// Asks the kernel, in one address family, for the socket whose own end is `their` and whose
// far end is `ours`. The exact question finds a socket bound to a device only when asked with
// that device's index; a look over every socket of the two ports finds it on any device.
FarEndAnswer ask(int fd, int family, const TcpEnd& their, const TcpEnd& ours, FarEndLookup how,
                 unsigned device, unsigned sequence) {
  const bool dump = how == FarEndLookup::EveryDevice;
  inet_diag_req_v2 question{};
  question.sdiag_family = static_cast<__u8>(family);
  // A look over every socket leaves out the listeners: they hold no connection.
  question.idiag_states = dump ? ~(1u << TCP_LISTEN) : ~0u;
  question.id.idiag_sport = htons(static_cast<std::uint16_t>(their.port));
  question.id.idiag_dport = htons(static_cast<std::uint16_t>(ours.port));
  put_address(family, their.address, question.id.idiag_src);
  put_address(family, ours.address, question.id.idiag_dst);
  question.id.idiag_if = dump ? 0 : device;

  FarEndAnswer found{FarEnd::None};
  const bool answered = ask_sock_diag(fd, question, dump, sequence, [&](const nlmsghdr& m) {
    if (!dump) {
      found = read_far_end_answer(m, their, ours);
      return true;
    }
    // The ports matched; only the socket with both addresses too is the far end.
    if (m.nlmsg_type == NLMSG_DONE) return true;
    const FarEndAnswer answer = read_far_end_answer(m, their, ours);
    if (answer.kind == FarEnd::Unknown || found.kind == FarEnd::None) found = answer;
    return answer.kind == FarEnd::Unknown || m.nlmsg_type == NLMSG_ERROR;
  });
  return answered ? found : FarEndAnswer{};
}

void say_kernel_cannot_answer(int error) {
  static std::once_flag once;
  std::call_once(once, [error] {
    std::fprintf(stderr,
                 "zelt-marovin: the kernel cannot say who holds a connection on this machine "
                 "(%s): nothing is sent to services on this machine\n",
                 std::strerror(error));
  });
}

}  // namespace

std::optional<sockaddr_storage> ip_endpoint(std::string_view ip, int port) {
  if (port < 0 || port > 65535 || ip.empty() || ip.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string text(ip);
  sockaddr_storage out{};
  auto* in = reinterpret_cast<sockaddr_in*>(&out);
  if (::inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    return out;
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    return out;
  }
  return std::nullopt;
}

FarEndAnswer read_far_end_answer(const nlmsghdr& message, const TcpEnd& their, const TcpEnd& ours) {
  if (message.nlmsg_type == NLMSG_ERROR) {
    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return {};
    // No socket has those numbers: ENOENT. Any other error says nothing about the sockets.
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(&message));
    return {error->error == -ENOENT ? FarEnd::None : FarEnd::Unknown};
  }
  if (message.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      message.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return {};
  const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(&message));
  // Where no connection matches, the kernel answers with the listener that would take one:
  // only the connection's own far end counts.
  if (diag_address(d->idiag_family, d->id.idiag_src) != their.address ||
      diag_address(d->idiag_family, d->id.idiag_dst) != ours.address ||
      ntohs(d->id.idiag_sport) != their.port || ntohs(d->id.idiag_dport) != ours.port)
    return {FarEnd::None};
  if (d->idiag_state == TCP_SYN_RECV) return {FarEnd::HalfOpen};
  if (!names_owner(d->idiag_state)) return {FarEnd::Ownerless};
  return {FarEnd::Owner, static_cast<uid_t>(d->idiag_uid)};
}

FarEndAnswer connection_far_end(const sockaddr* peer, const sockaddr* local, FarEndLookup how,
                                unsigned device) {
  const auto to = ip_words(peer);
  const auto from = ip_words(local);
  if (!to || !from) return {};
  // A connection to 0.0.0.0 or :: went to the loopback address; the far end is bound there.
  const TcpEnd their{connected_address(to->first), to->second};
  const TcpEnd ours{connected_address(from->first), from->second};
  // An IPv4 connection may end at an IPv4 socket or at a dual-stack IPv6 one (as ::ffff:a.b.c.d).
  const bool v4 = is_mapped_v4(their.address) && is_mapped_v4(ours.address);

  const UniqueFd fd = open_sock_diag();
  if (!fd) {
    say_kernel_cannot_answer(errno);
    return {};
  }

  const auto give_up = std::chrono::steady_clock::now() + kHalfOpenWait;
  auto pause = 1ms;
  for (unsigned sequence = 1;; sequence += 2) {
    FarEndAnswer answer =
        ask(fd.get(), v4 ? AF_INET : AF_INET6, their, ours, how, device, sequence);
    if (v4 && (answer.kind == FarEnd::None || answer.kind == FarEnd::Unknown)) {
      const FarEndAnswer dual_stack =
          ask(fd.get(), AF_INET6, their, ours, how, device, sequence + 1);
      if (dual_stack.kind != FarEnd::None) answer = dual_stack;
    }
    if (answer.kind != FarEnd::HalfOpen || std::chrono::steady_clock::now() + pause > give_up)
      return answer;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

bool connection_is_own(const sockaddr* peer, const sockaddr* local, uid_t uid) {
  const auto to = ip_words(peer);
  const auto from = ip_words(local);
  if (!to || !from) return false;
  FarEndAnswer answer = connection_far_end(peer, local);
  if (answer.kind == FarEnd::Owner) return answer.uid == uid;
  if (answer.kind != FarEnd::None && answer.kind != FarEnd::Unknown) return false;

  // No socket found, or no answer. The far end may still be here, bound to a device (that of a
  // link-local connection always is); when the address is not this machine's, it is not.
  const IpWords address = connected_address(to->first);
  // Listed once: they tell whether the address is this machine's and which devices to ask.
  const auto holders = interfaces_holding(address);
  // A connection to its own address (to itself) is this machine's too.
  if (address != from->first && !address_is_this_machines(address, holders)) return true;
  // Asked with a device's index, the kernel finds a socket bound to it at once: first the
  // likely ones (the interfaces holding the address, loopback); the look over every socket of
  // the two ports, which costs milliseconds on a busy machine, finds it on any other.
  std::vector<unsigned> devices = holders.value_or(std::vector<unsigned>{});
  if (std::find(devices.begin(), devices.end(), kLoopbackDevice) == devices.end())
    devices.push_back(kLoopbackDevice);
  for (const unsigned device : devices) {
    answer = connection_far_end(peer, local, FarEndLookup::Exact, device);
    if (answer.kind == FarEnd::Owner) return answer.uid == uid;
    if (answer.kind != FarEnd::None && answer.kind != FarEnd::Unknown) return false;
  }
  answer = connection_far_end(peer, local, FarEndLookup::EveryDevice);
  return answer.kind == FarEnd::Owner && answer.uid == uid;
}

}  // namespace zelt
