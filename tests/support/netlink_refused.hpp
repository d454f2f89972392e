#pragma once
// A kernel that will not answer questions about sockets or routes: a thread on which every
// socket(AF_NETLINK, ...) call fails with EACCES (a seccomp filter of that thread alone, as a
// sandbox or a security module may impose), the others working as usual.

#include <functional>
#include <optional>
#include <string>

namespace zelt::test {

// Runs `body` on a thread of its own where socket(AF_NETLINK, ..., `protocol`) fails with EACCES
// (any protocol when `protocol` is negative). What that thread starts inherits the filter.
// Answers why when the filter cannot be set here; `body` then does not run.
std::optional<std::string> with_netlink_refused(int protocol, const std::function<void()>& body);

}  // namespace zelt::test
