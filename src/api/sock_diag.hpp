#pragma once
// One question to the kernel's socket diagnostics about TCP sockets (sock_diag(7)), and its
// answer message by message.

#include <linux/inet_diag.h>
#include <linux/netlink.h>

#include <functional>

#include "util/unique_fd.hpp"

namespace zelt {

// A socket for the questions, whose answers are waited for at most a second; none (errno says
// why) when the kernel refuses one.
UniqueFd open_sock_diag();

// Sends `question` about TCP sockets, for one socket (`dump` false) or for every socket that
// matches its ports and states, and hands each message of the answer to `take` until `take`
// answers true. Messages of other questions (other `sequence` numbers) are skipped. False when
// the question cannot be sent or the answer read.
bool ask_sock_diag(int fd, inet_diag_req_v2 question, bool dump, unsigned sequence,
                   const std::function<bool(const nlmsghdr&)>& take);

}  // namespace zelt
