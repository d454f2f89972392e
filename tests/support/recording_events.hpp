#pragma once
// An event sink that keeps what commands send to the page, as "<event> <payload>" lines, and
// lets a test wait for one.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "support/hang_limit.hpp"

namespace zelt::test {

class RecordingEvents final : public EventSink {
 public:
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event + " " + payload);
    changed_.notify_all();
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until an event line starting with `prefix` has arrived.
  bool wait_for(const std::string& prefix, std::chrono::milliseconds limit = kHangLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_)
        if (e.starts_with(prefix)) return true;
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace zelt::test
