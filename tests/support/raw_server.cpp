#include "support/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace zelt::test {
namespace {

int bind_loopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Waits until fd is readable or the server stops; polls in short steps so the destructor
// never waits long.
bool wait_readable(int fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 20);
    if (r > 0) return true;
    if (r < 0) return false;
  }
  return false;
}

}  // namespace

RawServer::RawServer(std::string reply, bool hold_open)
    : reply_(std::move(reply)), hold_open_(hold_open) {
  listen_fd_ = bind_loopback(&port_);
  if (listen_fd_ >= 0) ::listen(listen_fd_, 16);
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  stopping_ = true;
  thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawServer::serve() {
  std::vector<int> held;
  while (wait_readable(listen_fd_, stopping_)) {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && wait_readable(fd, stopping_)) {
      auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      received_ += static_cast<std::size_t>(n);
      request.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      last_request_ = request.substr(0, request.find("\r\n\r\n"));
    }
    if (request.find("\r\n\r\n") != std::string::npos) ++requests_;
    if (!reply_.empty()) ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    if (hold_open_) {
      held.push_back(fd);
    } else {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
  for (int fd : held) ::close(fd);
}

std::string RawServer::last_request() const {
  std::lock_guard lock(mutex_);
  return last_request_;
}

int closed_port() {
  int port = 0;
  int fd = bind_loopback(&port);
  if (fd >= 0) ::close(fd);  // bound but never listening, then released
  return port;
}

}  // namespace zelt::test
