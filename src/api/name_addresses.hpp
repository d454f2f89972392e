#pragma once
// The addresses a host name stands for, found the way the system's own lookup finds them: the
// hosts file first, then the resolver. getaddrinfo has no time limit of its own and a resolver
// that never answers would hold every request that asks, so the resolver gets a short bound, and
// its answer (or its silence) is kept for a while: one bound per name, not one per request.

#include <chrono>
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

// The addresses of `name`: the hosts file's when it names it (read anew each time), else the
// resolver's answer kept from an earlier question within kResolverAnswerKept, else the answer
// of a new question within kResolverBound. None when the resolver did not answer in time or
// found nothing.
std::optional<std::vector<IpWords>> addresses_of(std::string_view name);

}  // namespace zelt
