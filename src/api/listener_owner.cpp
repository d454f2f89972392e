#include "api/listener_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cstring>

#include "api/sock_diag.hpp"

namespace zelt {
namespace {

// The loopback interface has this index in every network namespace: a socket bound to it takes
// loopback connections, one bound to another device none.
constexpr unsigned kLoopbackDevice = 1;

// Whether `l` may take a connection to `to`.
bool may_take(const Listener& l, const IpWords& to) {
  if (l.device != 0 && l.device != kLoopbackDevice) return false;
  if (l.address == to) return true;
  // 0.0.0.0, and ::ffff:0.0.0.0 on a dual-stack IPv6 socket, take every IPv4 destination; ::
  // takes every IPv6 one and, unless it is IPv6-only, every IPv4 one.
  if (l.address == mapped_v4(0)) return is_mapped_v4(to);
  return l.address == IpWords{} && (!is_mapped_v4(to) || !l.v6only);
}

// Appends the sockets of one address family listening on `port`; false when the kernel cannot
// list them.
bool list_listeners(int fd, int family, unsigned port, unsigned sequence,
                    std::vector<Listener>& out) {
  inet_diag_req_v2 question{};
  question.sdiag_family = static_cast<__u8>(family);
  // Listeners only: the kernel then looks at its listening sockets alone, those of `port`.
  question.idiag_states = 1u << TCP_LISTEN;
  question.id.idiag_sport = htons(static_cast<std::uint16_t>(port));
  bool complete = false;
  const bool answered = ask_sock_diag(fd, question, true, sequence, [&](const nlmsghdr& m) {
    complete = m.nlmsg_type == NLMSG_DONE;
    if (complete || m.nlmsg_type == NLMSG_ERROR) return true;
    if (const auto l = read_listener(m)) out.push_back(*l);
    return false;
  });
  return answered && complete;
}

}  // namespace

std::optional<Listener> read_listener(const nlmsghdr& message) {
  if (message.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      message.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return std::nullopt;
  const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(&message));
  if (d->idiag_state != TCP_LISTEN || (d->idiag_family != AF_INET && d->idiag_family != AF_INET6))
    return std::nullopt;
  Listener l;
  if (d->idiag_family == AF_INET)
    l.address = mapped_v4(d->id.idiag_src[0]);
  else
    std::memcpy(l.address.data(), d->id.idiag_src, sizeof l.address);
  l.port = ntohs(d->id.idiag_sport);
  l.uid = d->idiag_uid;
  l.device = d->id.idiag_if;
  // The attributes that follow; an IPv6 listener's says whether it is IPv6-only.
  int left = static_cast<int>(message.nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
  for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(d) +
                                                 NLMSG_ALIGN(sizeof(inet_diag_msg)));
       RTA_OK(a, left); a = RTA_NEXT(a, left))
    if (a->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(a) >= 1)
      l.v6only = *static_cast<const unsigned char*>(RTA_DATA(a)) != 0;
  return l;
}

bool foreign_listener_takes(const std::vector<Listener>& listeners, const sockaddr* to, uid_t uid) {
  const auto words = ip_words(to);
  if (!words) return false;
  const IpWords reached = connected_address(words->first);
  return std::any_of(listeners.begin(), listeners.end(), [&](const Listener& l) {
    return l.port == words->second && l.uid != uid && may_take(l, reached);
  });
}

bool is_loopback_destination(const sockaddr* address) {
  const auto to = ip_words(address);
  return to && is_loopback_words(to->first);
}

bool loopback_listener_is_own(const sockaddr* address, uid_t uid) {
  const auto to = ip_words(address);
  if (!to || !is_loopback_words(to->first)) return true;
  const UniqueFd fd = open_sock_diag();
  if (!fd) return true;
  std::vector<Listener> listeners;
  // Without IPv6 the kernel lists no IPv6 sockets, and none can listen.
  if (!list_listeners(fd.get(), AF_INET, to->second, 1, listeners)) return true;
  list_listeners(fd.get(), AF_INET6, to->second, 2, listeners);
  return !foreign_listener_takes(listeners, address, uid);
}

}  // namespace zelt
