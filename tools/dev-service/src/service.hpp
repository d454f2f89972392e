#pragma once
// The running service: an HTTP server on 127.0.0.1 over the data folder.

#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "options.hpp"

namespace httplib {
class Server;
}

namespace devsvc {

struct Context;

class Service {
 public:
  // Listening when it returns; with port 0 on a free port.
  static std::expected<std::unique_ptr<Service>, std::string> start(Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int port() const { return port_; }
  const std::string& base_url() const;
  // Blocks until stop() is called (from another thread or a signal watcher).
  void wait();
  void stop();

 private:
  Service() = default;
  std::unique_ptr<Context> ctx_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace devsvc
