#include "support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace zelt::test {
namespace {

// A connection that arrives while all kSlots slots hold a client is closed at once.
constexpr int kSlots = 32;
constexpr int kLinesSize = 4096;
constexpr int kHeadSize = 4096;

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// What the child reports when it ends: fixed size, written in one piece.
struct Report {
  long bytes = 0;
  char lines[kLinesSize] = {};
};

// One client connection: its request head until it is whole, then a tunnel or nothing.
struct Slot {
  int client = -1;
  int upstream = -1;
  char head[kHeadSize] = {};
  int head_size = 0;
};

// The child's side: plain arrays and system calls only, as befits a process forked from one
// with threads.
class Proxying {
 public:
  Proxying(int listener, int tunnel_port, const std::string& plain_reply, int control)
      : listener_(listener), tunnel_port_(tunnel_port), reply_(plain_reply), control_(control) {}

  Report run() {
    for (;;) {
      // Entries 0 and 1 are the control pipe and the listener. After them come each slot's client
      // and upstream sockets, and owner maps an entry's index back to its slot.
      pollfd fds[2 + 2 * kSlots];
      int owner[2 + 2 * kSlots];
      int n = 0;
      fds[n++] = {control_, POLLIN, 0};
      fds[n++] = {listener_, POLLIN, 0};
      for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].client >= 0) {
          owner[n] = i;
          fds[n++] = {slots_[i].client, POLLIN, 0};
        }
        if (slots_[i].upstream >= 0) {
          owner[n] = i;
          fds[n++] = {slots_[i].upstream, POLLIN, 0};
        }
      }
      // The 100 ms timeout only bounds each round; a poll error ends the proxy.
      if (::poll(fds, static_cast<nfds_t>(n), 100) < 0) break;
      // The control pipe turns readable or hung up only when the parent closes its end.
      if (fds[0].revents != 0) break;  // the parent is done
      for (int k = 2; k < n; ++k)
        if (fds[k].revents != 0) serve(slots_[owner[k]], fds[k].fd);
      // Accepting comes last so that a slot freed in this round is not refilled while its old
      // entries still stand in fds.
      if (fds[1].revents != 0) accept_one();
    }
    for (auto& slot : slots_) close_slot(slot);
    return report_;
  }

 private:
  void accept_one() {
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    for (auto& slot : slots_)
      if (slot.client < 0) {
        slot = Slot{};
        slot.client = c;
        return;
      }
    ::close(c);
  }

  void close_slot(Slot& slot) {
    if (slot.client >= 0) ::close(std::exchange(slot.client, -1));
    if (slot.upstream >= 0) ::close(std::exchange(slot.upstream, -1));
  }

  void serve(Slot& slot, int fd) {
    if (slot.client < 0) return;  // closed earlier in this round
    char buffer[16384];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      close_slot(slot);
      return;
    }
    if (fd == slot.upstream) {
      if (::send(slot.client, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got)
        close_slot(slot);
      return;
    }
    // Only client bytes are counted, head and tunnelled alike; bytes coming back from upstream are
    // not.
    report_.bytes += got;
    if (slot.upstream >= 0) {
      if (::send(slot.upstream, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got)
        close_slot(slot);
      return;
    }
    // One byte is kept for the terminating zero, so strstr stays inside head. For example, with
    // head_size 4090 and 10 bytes read, room is 5 and taken is 5.
    const int room = kHeadSize - 1 - slot.head_size;
    const int taken = got < room ? static_cast<int>(got) : room;
    std::memcpy(slot.head + slot.head_size, buffer, static_cast<size_t>(taken));
    slot.head_size += taken;
    if (std::strstr(slot.head, "\r\n\r\n") == nullptr) return;
    // Only the request's first line goes into the report.
    const char* end = std::strstr(slot.head, "\r\n");
    note_line(slot.head, static_cast<int>(end - slot.head));
    if (std::strncmp(slot.head, "CONNECT ", 8) != 0) {
      (void)!::send(slot.client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      close_slot(slot);
      return;
    }
    // The tunnel always goes to the tunnel port on loopback, whatever host the request names.
    slot.upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopback(tunnel_port_);
    static constexpr char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (slot.upstream < 0 ||
        ::connect(slot.upstream, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        ::send(slot.client, kEstablished, sizeof kEstablished - 1, MSG_NOSIGNAL) < 0)
      close_slot(slot);
  }

  void note_line(const char* line, int size) {
    const int used = static_cast<int>(std::strlen(report_.lines));
    // Room is needed for the line, its '\n' and the zero after it. With used 4000 and a 95-byte
    // line, 4097 exceeds 4096 and the line is skipped.
    if (used + size + 2 > kLinesSize) return;
    std::memcpy(report_.lines + used, line, static_cast<size_t>(size));
    report_.lines[used + size] = '\n';
  }

  int listener_;
  int tunnel_port_;
  const std::string& reply_;
  int control_;
  Slot slots_[kSlots];
  Report report_;
};

}  // namespace

ConnectProxy::ConnectProxy(uid_t uid, int tunnel_port, std::string plain_reply, int port) {
  // Capturing by reference holds because the child runs this function inside emplace, before the
  // constructor returns.
  child_.emplace([&](int control, int report) {
    if (!become(uid)) return 2;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    int bound = 0;
    // A fixed port is taken again while the last proxy's connections wait out their close.
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    socklen_t length = sizeof a;
    if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listener, 64) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      bound = ntohs(a.sin_port);
    // The port goes out first; 0 tells the parent the listener failed, and the child then ends.
    if (::write(report, &bound, sizeof bound) != sizeof bound || bound == 0) return 3;
    static Report heard;  // large: not on the stack of a forked child
    heard = Proxying(listener, tunnel_port, plain_reply, control).run();
    return ::write(report, &heard, sizeof heard) == sizeof heard ? 0 : 4;
  });
  // This blocks until the child has written its port or has ended.
  if (!child_->read_report(&port_, sizeof port_)) port_ = 0;
}

ConnectProxy::~ConnectProxy() {
  stop();
}

ConnectProxy::Heard ConnectProxy::stop() {
  Report report;
  // An empty Heard, with bytes -1, comes back when there is no child or its final report did not
  // arrive whole.
  if (!child_ || !child_->finish(&report, sizeof report)) return {};
  return {std::string(report.lines), report.bytes};
}

}  // namespace zelt::test
