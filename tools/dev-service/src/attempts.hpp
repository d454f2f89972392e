#pragma once
// Sign-ups and wrong passwords counted per client address over a sliding window: a script that
// guesses passwords or fills the store is turned away after a few tries.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace devsvc {

class AttemptCounter {
 public:
  using Clock = std::chrono::steady_clock;

  AttemptCounter() = default;
  // limit 0: no limit.
  AttemptCounter(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}

  // Whether the address has used up its attempts within the window.
  bool full(const std::string& address, Clock::time_point now);
  void add(const std::string& address, Clock::time_point now);

 private:
  std::size_t limit_ = 0;
  Clock::duration window_{};
  std::map<std::string, std::deque<Clock::time_point>> seen_;
};

}  // namespace devsvc
