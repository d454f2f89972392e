#include "support/netlink_refused.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

namespace zelt::test {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

constexpr sock_filter statement(unsigned short code, unsigned k) {
  return {code, 0, 0, k};
}
constexpr sock_filter jump(unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
  return {code, yes, no, k};
}

}  // namespace

std::optional<std::string> with_netlink_refused(int protocol, const std::function<void()>& body) {
  if (kArch == 0) return "no seccomp filter written for this architecture";
  constexpr unsigned kAllow = SECCOMP_RET_ALLOW;
  constexpr unsigned kRefuse = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
  const bool any = protocol < 0;
  const sock_filter program[] = {
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      statement(BPF_RET | BPF_K, kAllow),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
      statement(BPF_RET | BPF_K, kAllow),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      jump(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 1, 0),
      statement(BPF_RET | BPF_K, kAllow),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      jump(BPF_JMP | BPF_JEQ | BPF_K, any ? 0u : static_cast<unsigned>(protocol), 1, any ? 1 : 0),
      statement(BPF_RET | BPF_K, kAllow),
      statement(BPF_RET | BPF_K, kRefuse),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)),
                          const_cast<sock_filter*>(program)};
  std::optional<std::string> failure;
  std::thread thread([&] {
    // Both calls act on this thread alone: the rest of the test process goes on unfiltered.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
      failure = std::string("no seccomp filter here: ") + std::strerror(errno);
      return;
    }
    body();
  });
  thread.join();
  return failure;
}

}  // namespace zelt::test
