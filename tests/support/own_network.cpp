#include "support/own_network.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

std::optional<std::string> in_own_view(const OwnView& view, const std::function<void()>& body) {
  // The files' contents go to a tmpfs that only the view mounts, on a folder left empty here.
  char folder[] = "/tmp/zelt-view-XXXXXX";
  if (::mkdtemp(folder) == nullptr)
    return std::string("no folder for the view: ") + std::strerror(errno);
  std::optional<std::string> failure;
  std::thread thread([&] {
    const auto fail = [&](const std::string& what) {
      failure = what + ": " + std::strerror(errno);
    };
    if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) return fail("no mount namespace of its own");
    // Nothing mounted here may show in the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return fail("mounts not private");
    if (view.host_name && ::sethostname(view.host_name->data(), view.host_name->size()) != 0)
      return fail("no host name of its own");
    if (::mount("tmpfs", folder, "tmpfs", 0, "size=1m") != 0) return fail("no tmpfs");
    for (std::size_t i = 0; i < view.files.size(); ++i) {
      const auto& [path, content] = view.files[i];
      const std::string copy = std::string(folder) + "/" + std::to_string(i);
      FILE* out = std::fopen(copy.c_str(), "w");
      if (out == nullptr) return fail(copy);
      const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
      if (std::fclose(out) != 0 || !written) return fail(copy);
      if (::mount(copy.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return fail("cannot lay a file over " + path);
    }
    body();
  });
  thread.join();
  ::rmdir(folder);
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
