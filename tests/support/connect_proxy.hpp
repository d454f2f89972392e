#pragma once
// A forwarding proxy that another account runs on this machine, as a proxy daemon runs under an
// account of its own: a child process that switches to a uid and listens on 127.0.0.1. A CONNECT
// request gets a tunnel to a port of 127.0.0.1 (whatever host it names, so that a test's service
// can stand in for one elsewhere); any other request gets a fixed reply. Another uid needs root.
// It listens on `port`, or on a free one when that is 0.

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/child_process.hpp"

namespace zelt::test {

class ConnectProxy {
 public:
  ConnectProxy(uid_t uid, int tunnel_port, std::string plain_reply, int port = 0);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // 0 when the child could not listen.
  int port() const { return port_; }

  struct Heard {
    std::string request_lines;  // the first line of each request, each followed by "\n"
    long bytes = -1;            // read from clients, all told (tunnelled bytes included)
  };
  // Ends the child once it has read whatever waits.
  Heard stop();

 private:
  std::optional<ChildProcess> child_;
  int port_ = 0;
};

}  // namespace zelt::test
