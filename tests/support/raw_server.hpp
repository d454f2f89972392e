#pragma once
// A loopback TCP server that answers every connection with fixed bytes, for replies an HTTP
// library will not produce: a body cut short, a reply that never comes.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace zelt::test {

class RawServer {
 public:
  // reply: bytes written after the request headers arrive. hold_open: keep the connection open
  // after writing (until the server goes away) instead of closing it.
  RawServer(std::string reply, bool hold_open);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  // The head (request line and headers) of the last request, as received.
  std::string last_request() const;
  // How many requests (connections with a whole head) arrived so far.
  std::size_t requests() const { return requests_; }
  // Every byte read from every connection so far.
  std::size_t bytes_received() const { return received_; }

 private:
  void serve();

  std::string reply_;
  bool hold_open_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> received_{0};
  std::atomic<std::size_t> requests_{0};
  mutable std::mutex mutex_;
  std::string last_request_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int closed_port();

}  // namespace zelt::test
