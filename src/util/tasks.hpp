#pragma once
// The asynchronous runtime: a multi-threaded pool that runs command tasks and a blocking pool
// for parsing. Each task owns what it uses (captured by value or moved in).

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace zelt {

class TaskPool {
 public:
  explicit TaskPool(unsigned threads);
  ~TaskPool();  // finishes queued tasks, then joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

  // Runs f on the pool and gives its result through a future.
  template <class F>
  auto submit(F f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut;
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Process-wide pools, created on first use.
TaskPool& command_pool();
TaskPool& blocking_pool();

}  // namespace zelt
