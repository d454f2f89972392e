#pragma once
// A listening TCP socket of another account: a child process that switches to a uid, binds the
// address it is given and takes in everything that arrives, so a test can show that nothing
// reached it. Another uid needs root; a test elsewhere passes its own uid or skips.

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "support/child_process.hpp"

namespace zelt::test {

// How a listening socket is bound: an IPv4 or IPv6 literal, for IPv6 whether the socket takes
// IPv6 connections only (otherwise IPv4 ones too, as ::ffff:a.b.c.d), and the device it is bound
// to (SO_BINDTODEVICE, which needs no privilege), if any.
struct BindShape {
  const char* address;
  bool v6only = false;
  const char* device = nullptr;
};

class ChildListener {
 public:
  // With `flicker` above zero the socket is closed and bound again on the same port, listening
  // for `flicker`, then gone for `flicker`, over and over. `port` 0 takes a free one. With
  // `own_network` the child first moves to a new network namespace of its own (root only), a
  // stand-in for another machine: the test links it to its own network (see pid()).
  ChildListener(uid_t uid, BindShape shape, int port = 0,
                std::chrono::milliseconds flicker = std::chrono::milliseconds(0),
                bool own_network = false);
  ~ChildListener();
  ChildListener(const ChildListener&) = delete;
  ChildListener& operator=(const ChildListener&) = delete;

  // 0 when the socket could not be made (no IPv6 on this machine, say).
  int port() const { return port_; }
  // The child process: /proc/<pid>/ns/net names its network namespace.
  pid_t pid() const { return child_ ? child_->pid() : -1; }

  struct Heard {
    int connections = -1;  // accepted
    long bytes = -1;       // read from them, all told
  };
  // Ends the child once it has accepted and read whatever still waits; -1s when it cannot say.
  Heard stop();

 private:
  std::optional<ChildProcess> child_;
  int port_ = 0;
};

}  // namespace zelt::test
