#pragma once
// The addresses a host name stands for, found the way the system's own lookup finds them: the
// hosts file first, then the resolver. getaddrinfo has no time limit of its own and a resolver
// that never answers would hold every request that asks, so the resolver gets a short bound, and
// its answer (or its silence) is kept for a while: one bound per name, not one per request.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/ip_words.hpp"

namespace zelt {

// How long the resolver is waited for, and how long its answer or silence is kept.
inline constexpr std::chrono::milliseconds kResolverBound{1000};
inline constexpr std::chrono::seconds kResolverAnswerKept{30};

// The addresses (see ip_words.hpp) the hosts file at `path` gives `name` (compared without regard
// to case, aliases included), in the file's order; empty when it names it not or cannot be read.
std::vector<IpWords> hosts_file_addresses(std::string_view name, const char* path = "/etc/hosts");

// A resolver and the clock it is waited by: the system's (getaddrinfo, the steady clock), or a
// test's, which can tell how long each request waited without timing anything.
struct Resolver {
  using Clock = std::chrono::steady_clock;
  // The addresses found; none when the resolver found nothing.
  using Answer = std::function<void(std::optional<std::vector<IpWords>>)>;

  // Starts a question about `name`; `answer` is called once, from any thread, when it ends.
  std::function<void(const std::string& name, const Answer& answer)> ask;
  std::function<Clock::time_point()> now;
  // Waits on `finished` (with `lock` held) until `done` gives true or the clock reaches
  // `deadline`.
  std::function<void(std::unique_lock<std::mutex>& lock, std::condition_variable& finished,
                     Clock::time_point deadline, const std::function<bool()>& done)>
      wait_until;
};

Resolver system_resolver();

// The resolver's answers, and its silences, kept per name for kResolverAnswerKept: a name is
// asked once, and each request for it waits at most until kResolverBound after that question.
class KeptAnswers {
 public:
  explicit KeptAnswers(Resolver resolver) : resolver_(std::move(resolver)) {}
  std::optional<std::vector<IpWords>> addresses(const std::string& name);

 private:
  // One question; a late answer still lands here, for the requests after it.
  struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::vector<IpWords>> addresses;
  };
  struct Asked {
    std::shared_ptr<Lookup> lookup;
    Resolver::Clock::time_point when;
  };

  std::shared_ptr<Lookup> ask(const std::string& name);

  Resolver resolver_;
  std::mutex mutex_;
  std::map<std::string, Asked> names_;
};

// The addresses of `name`: the hosts file's when it names it (read anew each time), else the
// system resolver's through one KeptAnswers for the process. None when the resolver did not
// answer in time or found nothing.
std::optional<std::vector<IpWords>> addresses_of(std::string_view name);

}  // namespace zelt
