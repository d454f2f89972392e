#include "support/own_network.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zelt::test {

bool run_command(const std::string& command) {
  const std::string quiet = command + " > /dev/null 2>&1";
  const int status = std::system(quiet.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> in_own_network(const std::vector<std::string>& setup,
                                          const std::function<void()>& body) {
  std::optional<std::string> failure;
  std::thread thread([&] {
    // A network namespace belongs to the thread that unshares it, and to what it starts.
    if (::unshare(CLONE_NEWNET) != 0) {
      failure = std::string("no network namespace of its own: ") + std::strerror(errno);
      return;
    }
    std::vector<std::string> commands{"link set lo up"};
    commands.insert(commands.end(), setup.begin(), setup.end());
    for (const auto& arguments : commands)
      if (!run_command("ip " + arguments)) {
        failure = "ip " + arguments + " failed";
        return;
      }
    body();
  });
  thread.join();
  return failure;
}

std::vector<sockaddr_storage> this_machines_addresses() {
  std::vector<sockaddr_storage> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    sockaddr_storage a{};
    std::memcpy(&a, i->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    out.push_back(a);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace zelt::test
