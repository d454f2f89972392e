#include "attempts.hpp"

namespace devsvc {

bool AttemptCounter::full(const std::string& address, Clock::time_point now) {
  if (limit_ == 0) return false;
  auto it = seen_.find(address);
  if (it == seen_.end()) return false;
  auto& times = it->second;
  while (!times.empty() && times.front() <= now - window_) times.pop_front();
  if (times.empty()) {
    seen_.erase(it);
    return false;
  }
  return times.size() >= limit_;
}

void AttemptCounter::add(const std::string& address, Clock::time_point now) {
  if (limit_ == 0) return;
  auto& times = seen_[address];
  times.push_back(now);
  // Past the limit nothing more is needed to refuse; the list stays bounded.
  if (times.size() > limit_) times.pop_front();
}

}  // namespace devsvc
