#include "util/tasks.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zelt {

// Threads start on demand, one for each task that finds no idle thread, up to the limit; a
// task beyond the limit waits in the queue. Command tasks block on network waits, so an
// elastic pool keeps a few slow calls from holding up the rest.
struct TaskPool::Impl {
  unsigned max_threads;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;
  unsigned idle = 0;
  bool stopping = false;

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      --idle;
      if (queue.empty()) return;  // stopping, and nothing left to run
      std::function<void()> task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task answers through what it captured; an escaped exception must not end the
        // worker (and with it the program).
      }
      task = nullptr;  // release what the task owned before taking the lock again
      lock.lock();
    }
  }
};

TaskPool::TaskPool(unsigned threads) : impl_(std::make_unique<Impl>()) {
  impl_->max_threads = std::max(1u, threads);
}

TaskPool::~TaskPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    threads.swap(impl_->threads);
  }
  impl_->wake.notify_all();
  for (auto& t : threads) t.join();
}

void TaskPool::post(std::function<void()> task) {
  std::unique_lock lock(impl_->mutex);
  impl_->queue.push_back(std::move(task));
  if (!impl_->stopping && impl_->idle < impl_->queue.size() &&
      impl_->threads.size() < impl_->max_threads) {
    try {
      impl_->threads.emplace_back([impl = impl_.get()] { impl->work(); });
    } catch (const std::system_error& e) {
      // With running threads the task waits its turn; with none it would never run.
      if (impl_->threads.empty()) {
        std::fprintf(stderr, "cannot start a worker thread: %s\n", e.what());
        std::_Exit(1);
      }
    }
  }
  lock.unlock();
  impl_->wake.notify_one();
}

// The process-wide pools are never destroyed: at exit a command may still wait on the network,
// and joining it would hold the program open.
TaskPool& command_pool() {
  static TaskPool* pool = new TaskPool(64);
  return *pool;
}

TaskPool& blocking_pool() {
  static TaskPool* pool = new TaskPool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace zelt
