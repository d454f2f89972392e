#pragma once
// The networks a test sees: this machine's own addresses, and a network of the test's own (a
// thread moved into a new network namespace, root only), where addresses are added to
// interfaces without touching the machine's.

#include <sys/socket.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelt::test {

// Runs `body` on a thread of its own in a new network namespace whose loopback interface is up,
// after running there each of `setup` as the arguments of ip(8) ("addr add 10.77.0.1/32 dev lo").
// What that thread makes (sockets, threads, child processes) lives in that namespace and goes
// with it. Answers why when the namespace or a setup command fails; `body` then does not run.
std::optional<std::string> in_own_network(const std::vector<std::string>& setup,
                                          const std::function<void()>& body);

// What a test's own view of the system shows in place of the machine's: files laid over system
// files ("/etc/hosts", "/etc/resolv.conf") and a host name.
struct OwnView {
  std::vector<std::pair<std::string, std::string>> files;  // path, content
  std::optional<std::string> host_name;
};

// Runs `body` on a thread of its own in new mount and host-name namespaces (root only) that show
// `view`; what that thread starts sees it too, and it goes with the thread. Answers why when it
// cannot be set up; `body` then does not run. Called from a thread in a network namespace of its
// own, the body stays in that network.
std::optional<std::string> in_own_view(const OwnView& view, const std::function<void()>& body);

// Runs a command line through the shell, from the calling thread (and so in its network
// namespace); false when it cannot be run or fails.
bool run_command(const std::string& command);

// This machine's addresses that are not loopback, as its interfaces hold them (a link-local one
// with its interface as scope), port 0.
std::vector<sockaddr_storage> this_machines_addresses();

}  // namespace zelt::test
