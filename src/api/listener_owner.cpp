#include "api/listener_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "api/ip_words.hpp"

namespace zelt {
namespace {

std::optional<std::uint32_t> hex_word(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Listener {
  IpWords address;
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
      if (ok) l.address = mapped_v4(*word);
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

// Whether a socket bound to `l.address` (from the tcp or tcp6 table) may take a connection to
// `to`.
bool may_take(const Listener& l, bool v6_table, const IpWords& to) {
  if (l.address == to) return true;
  // 0.0.0.0, and ::ffff:0.0.0.0 on a dual-stack IPv6 socket, take every IPv4 destination; ::
  // takes every IPv6 one and, unless it is IPv6-only (the table does not say), every IPv4 one.
  if (l.address == mapped_v4(0)) return is_mapped_v4(to);
  return v6_table && l.address == IpWords{};
}

}  // namespace

bool is_loopback_destination(const sockaddr* address) {
  const auto to = ip_words(address);
  return to && is_loopback_words(to->first);
}

bool loopback_listener_is_own(const sockaddr* address, uid_t uid,
                              const std::filesystem::path& proc_net) {
  const auto to = ip_words(address);
  if (!to || !is_loopback_words(to->first)) return true;
  const IpWords words = connected_address(to->first);
  const unsigned port = to->second;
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
