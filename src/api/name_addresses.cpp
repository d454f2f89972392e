#include "api/name_addresses.hpp"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "api/this_machine.hpp"

namespace zelt {
namespace {

using Clock = std::chrono::steady_clock;

// Whether two names are one, compared without regard to case as the resolver compares them.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One question to the resolver; a late answer still lands here, for the questions after it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<std::vector<IpWords>> addresses;
};

struct Asked {
  std::shared_ptr<Lookup> lookup;
  Clock::time_point when;
};

struct AskedNames {
  std::mutex mutex;
  std::map<std::string, Asked> names;
};

AskedNames& asked_names() {
  static AskedNames asked;
  return asked;
}

// Asks getaddrinfo on a thread of its own, which may outlive the question by the resolver's own
// retries; a thread that cannot start is a resolver that does not answer.
std::shared_ptr<Lookup> ask_resolver(const std::string& name) {
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, name] {
      addrinfo hints{};
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      std::optional<std::vector<IpWords>> addresses;
      if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
        addresses.emplace();
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
          if (const auto words = ip_words(a->ai_addr)) addresses->push_back(words->first);
        ::freeaddrinfo(found);
      }
      std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->done = true;
      lookup->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    lookup->done = true;
  }
  return lookup;
}

}  // namespace

std::vector<IpWords> hosts_file_addresses(std::string_view name, const char* path) {
  std::vector<IpWords> found;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "re"), &std::fclose);
  if (!file) return found;
  std::string text;
  char buffer[8192];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
    text.append(buffer, got);
  std::string_view rest(text);
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    line = line.substr(0, line.find('#'));
    // The address, then the names it gives: the canonical one and its aliases.
    std::optional<IpWords> address;
    bool first = true;
    while (!line.empty()) {
      const auto start = line.find_first_not_of(" \t\r");
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const std::string_view field = line.substr(0, line.find_first_of(" \t\r"));
      line.remove_prefix(field.size());
      if (std::exchange(first, false)) {
        address = host_literal(field);
        if (!address) break;
      } else if (same_name(field, name)) {
        if (std::find(found.begin(), found.end(), *address) == found.end())
          found.push_back(*address);
        break;
      }
    }
  }
  return found;
}

std::optional<std::vector<IpWords>> addresses_of(std::string_view name) {
  if (auto listed = hosts_file_addresses(name); !listed.empty()) return listed;
  const std::string key(name);
  const auto now = Clock::now();
  Asked asked;
  {
    AskedNames& all = asked_names();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.names,
                  [&](const auto& n) { return now - n.second.when >= kResolverAnswerKept; });
    auto it = all.names.find(key);
    if (it == all.names.end()) it = all.names.emplace(key, Asked{ask_resolver(key), now}).first;
    asked = it->second;
  }
  std::unique_lock lock(asked.lookup->mutex);
  asked.lookup->finished.wait_until(lock, asked.when + kResolverBound,
                                    [&] { return asked.lookup->done; });
  return asked.lookup->addresses;
}

}  // namespace zelt
