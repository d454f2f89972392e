#pragma once
// Work on a long list of independent items (paragraphs, blocks) cut into consecutive parts, one
// thread each, so the stages after a document is read use the cores the reading used.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace zelt {

// Below this many paragraphs or blocks a part costs more in starting its thread than it saves.
inline constexpr std::size_t kMinItemsPerThread = 256;

// How many parts `count` items make: at most `threads`, none under `min_part` items, at least 1.
inline std::size_t part_count(std::size_t count, unsigned threads, std::size_t min_part) {
  const std::size_t most = count / std::max<std::size_t>(min_part, 1);
  return std::clamp<std::size_t>(most, 1, std::max(threads, 1u));
}

// Calls f(part, begin, end) for each of `parts` consecutive ranges covering [0, count), the
// first on the calling thread, the others on threads of their own (or on the calling thread
// when no thread can be started). Returns when all are done; an exception thrown by any call
// is thrown again here, after the others have finished.
template <class F>
void for_each_part(std::size_t count, std::size_t parts, F&& f) {
  const auto bound = [&](std::size_t k) { return count / parts * k + std::min(k, count % parts); };
  std::vector<std::exception_ptr> errors(parts);
  const auto run = [&](std::size_t k) {
    try {
      f(k, bound(k), bound(k + 1));
    } catch (...) {
      errors[k] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t k = 1; k < parts; ++k) {
      try {
        threads.emplace_back(run, k);
      } catch (const std::system_error&) {
        run(k);
      }
    }
    run(0);
  }  // joins
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace zelt
