#include "api/listener_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zelt {
namespace {

// An address as the tables print it: 32-bit words in the machine's byte order. IPv4 addresses
// are kept in their IPv4-mapped IPv6 form so one comparison serves both tables.
using Words = std::array<std::uint32_t, 4>;

Words mapped(std::uint32_t raw_v4) {
  Words w{0, 0, 0, raw_v4};
  std::memcpy(&w[2], "\0\0\xff\xff", 4);
  return w;
}

bool is_mapped(const Words& w) {
  Words probe = mapped(w[3]);
  return w == probe;
}

// The destination's address and port; none for a family other than IPv4 and IPv6.
std::optional<std::pair<Words, unsigned>> destination(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return std::pair{mapped(in.sin_addr.s_addr), unsigned{ntohs(in.sin_port)}};
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    Words w{};
    std::memcpy(w.data(), &in6.sin6_addr, sizeof w);
    return std::pair{w, unsigned{ntohs(in6.sin6_port)}};
  }
  return std::nullopt;
}

bool is_loopback_words(const Words& w) {
  if (w == Words{}) return true;  // ::
  if (is_mapped(w)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w[3]);
    return bytes[0] == 127 || w[3] == 0;  // 127.0.0.0/8 or 0.0.0.0
  }
  in6_addr a{};
  std::memcpy(&a, w.data(), sizeof a);
  return IN6_IS_ADDR_LOOPBACK(&a);
}

std::optional<std::uint32_t> hex_word(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Listener {
  Words address;
  unsigned port;
  unsigned long uid;
};

// The LISTEN rows of one table ("ADDR:PORT" in hex, state 0A, the owner's uid eighth).
std::optional<std::vector<Listener>> read_listeners(const std::filesystem::path& file, bool v6) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::vector<Listener> out;
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
      continue;
    if (state != "0A") continue;
    const auto colon = local.find(':');
    const std::size_t address_digits = v6 ? 32 : 8;
    if (colon != address_digits) continue;
    Listener l{};
    bool ok = true;
    if (v6) {
      for (std::size_t i = 0; i < 4 && ok; ++i) {
        auto word = hex_word(std::string_view(local).substr(i * 8, 8));
        ok = word.has_value();
        if (ok) l.address[i] = *word;
      }
    } else {
      auto word = hex_word(std::string_view(local).substr(0, 8));
      ok = word.has_value();
      if (ok) l.address = mapped(*word);
    }
    auto port = hex_word(std::string_view(local).substr(colon + 1));
    if (!ok || !port) continue;
    l.port = *port;
    try {
      l.uid = std::stoul(uid);
    } catch (...) {
      continue;
    }
    out.push_back(l);
  }
  return out;
}

// Whether a socket bound to `bound` (from the tcp or tcp6 table) may take a connection to `to`.
bool may_take(const Listener& l, bool v6_table, const Words& to) {
  if (l.address == to) return true;
  const bool to_v4 = is_mapped(to);
  // 0.0.0.0 takes every IPv4 destination; :: every IPv6 one and, unless it is IPv6-only (the
  // table does not say), every IPv4 one too.
  if (!v6_table) return to_v4 && l.address == mapped(0);
  return l.address == Words{};
}

}  // namespace

bool is_loopback_destination(const sockaddr* address) {
  const auto to = destination(address);
  return to && is_loopback_words(to->first);
}

bool loopback_listener_is_own(const sockaddr* address, uid_t uid,
                              const std::filesystem::path& proc_net) {
  const auto to = destination(address);
  if (!to || !is_loopback_words(to->first)) return true;
  auto [words, port] = *to;
  // 0.0.0.0 and :: reach the listeners of 127.0.0.1 and ::1.
  if (words == mapped(0)) words = mapped(htonl(INADDR_LOOPBACK));
  if (words == Words{}) {
    in6_addr loop = IN6ADDR_LOOPBACK_INIT;
    std::memcpy(words.data(), &loop, sizeof words);
  }
  for (const bool v6 : {false, true}) {
    const auto listeners = read_listeners(proc_net / (v6 ? "tcp6" : "tcp"), v6);
    // Without IPv6 the kernel has no tcp6 table; without the IPv4 one nothing can be judged.
    if (!listeners) {
      if (v6) continue;
      return false;
    }
    for (const auto& l : *listeners)
      if (l.port == port && may_take(l, v6, words) && l.uid != uid) return false;
  }
  return true;
}

}  // namespace zelt
