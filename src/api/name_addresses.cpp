#include "api/name_addresses.hpp"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "api/this_machine.hpp"

namespace zelt {
namespace {

// Whether two names are one, compared without regard to case as the resolver compares them.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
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

Resolver system_resolver() {
  Resolver r;
  // getaddrinfo on a thread of its own, which may outlive the request by the resolver's own
  // retries; a thread that cannot start is a resolver that found nothing.
  r.ask = [](const std::string& name, const Resolver::Answer& answer) {
    auto lookup = [name, answer] {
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
      answer(std::move(addresses));
    };
    try {
      std::thread(std::move(lookup)).detach();
    } catch (const std::system_error&) {
      answer(std::nullopt);
    }
  };
  r.now = [] { return Resolver::Clock::now(); };
  r.wait_until = [](std::unique_lock<std::mutex>& lock, std::condition_variable& finished,
                    Resolver::Clock::time_point deadline, const std::function<bool()>& done) {
    finished.wait_until(lock, deadline, done);
  };
  return r;
}

std::shared_ptr<KeptAnswers::Lookup> KeptAnswers::ask(const std::string& name) {
  auto lookup = std::make_shared<Lookup>();
  resolver_.ask(name, [lookup](std::optional<std::vector<IpWords>> addresses) {
    std::lock_guard lock(lookup->mutex);
    lookup->addresses = std::move(addresses);
    lookup->done = true;
    lookup->finished.notify_all();
  });
  return lookup;
}

std::optional<std::vector<IpWords>> KeptAnswers::addresses(const std::string& name) {
  const auto now = resolver_.now();
  Asked asked;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(names_,
                  [&](const auto& n) { return now - n.second.when >= kResolverAnswerKept; });
    auto it = names_.find(name);
    if (it == names_.end()) it = names_.emplace(name, Asked{ask(name), now}).first;
    asked = it->second;
  }
  std::unique_lock lock(asked.lookup->mutex);
  resolver_.wait_until(lock, asked.lookup->finished, asked.when + kResolverBound,
                       [&] { return asked.lookup->done; });
  return asked.lookup->addresses;
}

std::optional<std::vector<IpWords>> addresses_of(std::string_view name) {
  if (auto listed = hosts_file_addresses(name); !listed.empty()) return listed;
  static KeptAnswers answers(system_resolver());
  return answers.addresses(std::string(name));
}

}  // namespace zelt
