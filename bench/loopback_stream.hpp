#pragma once
// For benchmarks of large downloads: a loopback server that answers one request with a body of
// `size` bytes written from one small buffer (so only the client's memory can grow with the
// size), and the process's peak resident size.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace zelt::bench {

class LoopbackStream {
 public:
  // The body begins with `prefix` and is padded with zero bytes; `header_lines` (each ending in
  // "\r\n") go into the reply's head.
  LoopbackStream(std::uint64_t size, std::string header_lines = "", std::string prefix = "")
      : size_(size), header_lines_(std::move(header_lines)), prefix_(std::move(prefix)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve_one(); });
  }
  ~LoopbackStream() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  LoopbackStream(const LoopbackStream&) = delete;
  LoopbackStream& operator=(const LoopbackStream&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve_one() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size_) +
                              "\r\n" + header_lines_ + "Connection: close\r\n\r\n" + prefix_;
    (void)!::write(c, reply.data(), reply.size());
    std::string block(64 << 10, '\0');
    for (std::uint64_t left = size_ - std::min<std::uint64_t>(size_, prefix_.size()); left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      const ssize_t w = ::write(c, block.data(), n);
      if (w <= 0) break;
      left -= static_cast<std::uint64_t>(w);
    }
    ::close(c);
  }

  std::uint64_t size_;
  std::string header_lines_;
  std::string prefix_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The process's peak resident size (VmHWM) in KiB; reset_peak_rss starts it again from the
// current size.
inline long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}
inline void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace zelt::bench
