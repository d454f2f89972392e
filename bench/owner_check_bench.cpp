// What the owner check of a loopback service costs, side by side: the kernel's list of the
// sockets listening on the port, asked before connecting, and the kernel's answer about the one
// established connection, asked before each request; where that exact question finds nothing on
// this machine's address (a socket bound to a device, or a refusal), a look over every socket of
// the connection's two ports. What the check adds to a request to another machine: the kernel
// finds no socket here, and its route and the interfaces show that the address is not this
// machine's; with a proxy in the environment, whether the host is this machine's (for a name,
// by its addresses). For scale, whole requests through the HTTP client: on a kept loopback
// connection (the second check only) and on a new one (both). The argument is the number of
// other connections open on the machine while it runs.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api/connection_owner.hpp"
#include "api/http_client.hpp"
#include "api/listener_owner.hpp"
#include "api/this_machine.hpp"
#include "state/http_client_config.hpp"
#include "util/unique_fd.hpp"

namespace {

using zelt::UniqueFd;

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

UniqueFd listen_loopback(int* port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = loopback(0);
  socklen_t length = sizeof a;
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd.get(), 64);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length);
  *port = ntohs(a.sin_port);
  return fd;
}

// `count` idle loopback connections, both ends open: they only fill the kernel's tables, as the
// other programs of a busy machine do.
std::vector<UniqueFd> idle_connections(int count) {
  int port = 0;
  const UniqueFd listener = listen_loopback(&port);
  const sockaddr_in to = loopback(port);
  std::vector<UniqueFd> ends;
  for (int i = 0; i < count; ++i) {
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) break;
    // Closed with a reset, they leave nothing behind in the tables for the next run.
    const linger reset{1, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ends.emplace_back(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ends.push_back(std::move(client));
  }
  return ends;
}

// A loopback server that answers every request of every connection with a tiny reply and keeps
// the connection, on a machine with `others` other connections open.
class KeptServer {
 public:
  explicit KeptServer(int others) : idle_(idle_connections(others)) {
    listener_ = listen_loopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~KeptServer() {
    stopping_ = true;
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve() {
    std::vector<UniqueFd> connections;
    std::vector<std::string> heads;
    char buffer[4096];
    static constexpr std::string_view kReply =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}";
    while (!stopping_) {
      std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}};
      for (const auto& c : connections) fds.push_back({c.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) continue;
        auto& head = heads[i - 1];
        head.append(buffer, static_cast<std::size_t>(got));
        for (auto end = head.find("\r\n\r\n"); end != std::string::npos;
             end = head.find("\r\n\r\n")) {
          head.erase(0, end + 4);
          (void)!::write(fds[i].fd, kReply.data(), kReply.size());
        }
      }
      if (fds[0].revents != 0) {
        connections.emplace_back(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        heads.emplace_back();
      }
    }
  }

  std::vector<UniqueFd> idle_;
  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// One established connection to the server: its two ends as the client sees them.
struct Connection {
  UniqueFd fd;
  sockaddr_storage peer{};
  sockaddr_storage local{};

  explicit Connection(int port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in to = loopback(port);
    ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    socklen_t length = sizeof peer;
    ::getpeername(fd.get(), reinterpret_cast<sockaddr*>(&peer), &length);
    length = sizeof local;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
  }
  const sockaddr* peer_address() const { return reinterpret_cast<const sockaddr*>(&peer); }
  const sockaddr* local_address() const { return reinterpret_cast<const sockaddr*>(&local); }
};

void BM_OwnerCheckListeners(benchmark::State& state) {
  KeptServer server(static_cast<int>(state.range(0)));
  const Connection c(server.port());
  for (auto _ : state) {
    const bool own = zelt::loopback_listener_is_own(c.peer_address(), ::geteuid());
    if (!own) {
      state.SkipWithError("the listener was not taken for ours");
      break;
    }
  }
}

void BM_OwnerCheckConnection(benchmark::State& state) {
  KeptServer server(static_cast<int>(state.range(0)));
  const Connection c(server.port());
  for (auto _ : state) {
    const bool own = zelt::connection_is_own(c.peer_address(), c.local_address(), ::geteuid());
    if (!own) {
      state.SkipWithError("the connection was not taken for ours");
      break;
    }
  }
}

void BM_OwnerCheckEveryDevice(benchmark::State& state) {
  KeptServer server(static_cast<int>(state.range(0)));
  const Connection c(server.port());
  for (auto _ : state) {
    const auto answer = zelt::connection_far_end(c.peer_address(), c.local_address(),
                                                 zelt::FarEndLookup::EveryDevice);
    if (answer.kind != zelt::FarEnd::Owner) {
      state.SkipWithError("the far end was not found");
      break;
    }
  }
}

// A connection from this machine to another one, as the check sees it: no socket here holds its
// far end, whatever the numbers.
void BM_OwnerCheckAnotherMachine(benchmark::State& state) {
  KeptServer server(static_cast<int>(state.range(0)));
  const auto remote = zelt::ip_endpoint("203.0.113.7", 443);
  const auto local = zelt::ip_endpoint("198.51.100.2", 50000);
  for (auto _ : state) {
    const bool own =
        zelt::connection_is_own(reinterpret_cast<const sockaddr*>(&*remote),
                                reinterpret_cast<const sockaddr*>(&*local), ::geteuid());
    if (!own) {
      state.SkipWithError("another machine was taken for this one");
      break;
    }
  }
}

// With a proxy in the environment, each request first asks whether its host is this machine's:
// an address (the interfaces are listed, the kernel's route asked) or a name (the hosts file is
// read, and the resolver's answer kept from the first question, asked before the loop).
void BM_ProxyBypassDecision(benchmark::State& state, const char* host) {
  (void)zelt::host_is_this_machine(host);
  for (auto _ : state) {
    if (zelt::host_is_this_machine(host)) {
      state.SkipWithError("another machine was taken for this one");
      break;
    }
  }
}

void BM_RequestOnAKeptLoopbackConnection(benchmark::State& state) {
  KeptServer server(static_cast<int>(state.range(0)));
  auto client = zelt::HttpClient::build(std::chrono::seconds(30), zelt::kUserAgent);
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  zelt::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/index.php?r=me";
  for (auto _ : state) {
    auto reply = client->send(request);
    if (!reply || reply->status != 200) {
      state.SkipWithError("the request failed");
      break;
    }
  }
}

// A new client each time: a new connection, checked by both.
void BM_RequestOnANewLoopbackConnection(benchmark::State& state) {
  KeptServer server(static_cast<int>(state.range(0)));
  zelt::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/index.php?r=me";
  for (auto _ : state) {
    auto client = zelt::HttpClient::build(std::chrono::seconds(30), zelt::kUserAgent);
    auto reply = client ? client->send(request) : zelt::Result<zelt::HttpResponse>();
    if (!reply || reply->status != 200) {
      state.SkipWithError("the request failed");
      break;
    }
  }
}

BENCHMARK(BM_OwnerCheckListeners)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OwnerCheckConnection)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OwnerCheckEveryDevice)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OwnerCheckAnotherMachine)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProxyBypassDecision, address, "203.0.113.7")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProxyBypassDecision, name, "svc.example.test")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestOnAKeptLoopbackConnection)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestOnANewLoopbackConnection)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
