#include "api/local_route.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/unique_fd.hpp"

namespace zelt {

std::optional<bool> routed_to_this_machine(const IpWords& address) {
  const bool v4 = is_mapped_v4(address);
  const std::size_t size = v4 ? 4 : 16;
  struct {
    nlmsghdr header;
    rtmsg body;
    // RTA_DST with the address, RTA_UID with ours: the lookup connect() made for this process.
    alignas(RTA_ALIGNTO) char attributes[RTA_SPACE(16) + RTA_SPACE(sizeof(std::uint32_t))];
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.body);
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.body.rtm_family = v4 ? AF_INET : AF_INET6;
  request.body.rtm_dst_len = static_cast<unsigned char>(size * 8);
  auto* destination = reinterpret_cast<rtattr*>(request.attributes);
  destination->rta_type = RTA_DST;
  destination->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  std::memcpy(RTA_DATA(destination), v4 ? &address[3] : address.data(), size);
  auto* uid = reinterpret_cast<rtattr*>(request.attributes + RTA_SPACE(size));
  uid->rta_type = RTA_UID;
  uid->rta_len = RTA_LENGTH(sizeof(std::uint32_t));
  const std::uint32_t me = ::geteuid();
  std::memcpy(RTA_DATA(uid), &me, sizeof me);
  request.header.nlmsg_len += RTA_SPACE(size) + RTA_SPACE(sizeof me);

  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd) return std::nullopt;
  const timeval limit{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &request, request.header.nlmsg_len, 0,
               reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(request.header.nlmsg_len))
    return std::nullopt;
  alignas(nlmsghdr) char buffer[8192];
  const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
  if (got <= 0) return std::nullopt;
  int left = static_cast<int>(got);
  for (auto* m = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
    if (m->nlmsg_seq != request.header.nlmsg_seq) continue;
    if (m->nlmsg_type == NLMSG_ERROR && m->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
      // No route at all: not this machine. Other refusals say nothing of where it leads.
      const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(m))->error;
      if (error == ENETUNREACH || error == EHOSTUNREACH) return false;
      return std::nullopt;
    }
    if (m->nlmsg_type != RTM_NEWROUTE || m->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
      return std::nullopt;
    return static_cast<const rtmsg*>(NLMSG_DATA(m))->rtm_type == RTN_LOCAL;
  }
  return std::nullopt;
}

}  // namespace zelt
