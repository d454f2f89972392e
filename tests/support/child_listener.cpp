#include "support/child_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zelt::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxConnections = 512;
constexpr auto kLongestLife = std::chrono::seconds(120);

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

bool parse(const char* text, Address& out) {
  auto* in = reinterpret_cast<sockaddr_in*>(&out.storage);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
  if (::inet_pton(AF_INET, text, &in->sin_addr) == 1) {
    out.family = in->sin_family = AF_INET;
    out.length = sizeof(sockaddr_in);
    return true;
  }
  if (::inet_pton(AF_INET6, text, &in6->sin6_addr) == 1) {
    out.family = in6->sin6_family = AF_INET6;
    out.length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

int make_listener(Address a, BindShape shape, int port) {
  const int fd = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (a.family == AF_INET6) {
    const int only = shape.v6only ? 1 : 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port = htons(static_cast<uint16_t>(port));
  } else {
    reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port = htons(static_cast<uint16_t>(port));
  }
  if ((shape.device != nullptr &&
       ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, shape.device,
                    static_cast<socklen_t>(std::strlen(shape.device))) != 0) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a.storage), a.length) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int port_of(int fd) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                 : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// The child's side: plain arrays and system calls only, as befits a process forked from one
// with threads.
class Serving {
 public:
  Serving(Address address, BindShape shape, int port, milliseconds flicker, int control)
      : address_(address), shape_(shape), port_(port), flicker_(flicker), control_(control) {}

  int open() {
    listener_ = make_listener(address_, shape_, port_);
    if (listener_ >= 0 && port_ == 0) port_ = port_of(listener_);
    return listener_ < 0 ? 0 : port_;
  }

  ChildListener::Heard run() {
    const auto end = Clock::now() + kLongestLife;
    bool listening = true;
    auto next_switch = flicker_.count() > 0 ? Clock::now() + flicker_ : Clock::time_point::max();
    for (;;) {
      pollfd fds[2 + kMaxConnections];
      int n = 0;
      fds[n++] = {control_, POLLIN, 0};
      const int listener_slot = listener_ >= 0 ? n : -1;
      if (listener_ >= 0) fds[n++] = {listener_, POLLIN, 0};
      const int first_connection = n;
      for (int i = 0; i < count_; ++i) fds[n++] = {connections_[i], POLLIN, 0};
      auto now = Clock::now();
      auto wait = std::min(milliseconds(100), std::chrono::duration_cast<milliseconds>(
                                                  std::max(next_switch - now, Clock::duration{})));
      if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait.count())) < 0) break;
      if (fds[0].revents != 0) break;  // the parent is done
      for (int i = count_ - 1; i >= 0; --i)
        if (fds[first_connection + i].revents != 0 && !read_from(connections_[i])) {
          ::close(connections_[i]);
          connections_[i] = connections_[--count_];
        }
      if (listener_slot >= 0 && fds[listener_slot].revents != 0) accept_all();
      now = Clock::now();
      if (now >= end) break;
      if (now >= next_switch) {
        if (listening) {
          accept_all();
          ::close(std::exchange(listener_, -1));
        } else {
          listener_ = make_listener(address_, shape_, port_);
        }
        listening = !listening;
        next_switch = std::max(next_switch + flicker_, now);
      }
    }
    // Whatever waits in the queue or in a socket was received all the same.
    accept_all();
    for (int i = 0; i < count_; ++i) read_from(connections_[i]);
    return heard_;
  }

 private:
  void accept_all() {
    while (listener_ >= 0) {
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) return;
      ++heard_.connections;
      if (count_ < kMaxConnections)
        connections_[count_++] = c;
      else
        ::close(c);
    }
  }

  // Reads what waits; false once the connection has said something or ended (a client that
  // did send then fails at once instead of waiting for a reply).
  bool read_from(int c) {
    char buffer[4096];
    bool keep = true;
    for (;;) {
      const ssize_t got = ::read(c, buffer, sizeof buffer);
      if (got > 0) {
        heard_.bytes += got;
        keep = false;
        continue;
      }
      if (got == 0 || errno != EAGAIN) keep = false;
      return keep;
    }
  }

  Address address_;
  BindShape shape_;
  int port_;
  milliseconds flicker_;
  int control_;
  int listener_ = -1;
  int connections_[kMaxConnections] = {};
  int count_ = 0;
  ChildListener::Heard heard_{0, 0};
};

bool write_all(int fd, const void* data, size_t size) {
  return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

}  // namespace

ChildListener::ChildListener(uid_t uid, BindShape shape, int port, milliseconds flicker,
                             bool own_network) {
  Address address;
  if (!parse(shape.address, address)) return;
  child_.emplace([&](int control, int report) {
    if (own_network && ::unshare(CLONE_NEWNET) != 0) return 5;
    if (!become(uid)) return 2;
    Serving serving(address, shape, port, flicker, control);
    const int bound = serving.open();
    if (!write_all(report, &bound, sizeof bound) || bound == 0) return 3;
    const Heard heard = serving.run();
    return write_all(report, &heard, sizeof heard) ? 0 : 4;
  });
  if (!child_->read_report(&port_, sizeof port_)) port_ = 0;
}

ChildListener::~ChildListener() {
  stop();
}

ChildListener::Heard ChildListener::stop() {
  Heard heard;
  if (!child_ || !child_->finish(&heard, sizeof heard)) heard = Heard{};
  return heard;
}

}  // namespace zelt::test
