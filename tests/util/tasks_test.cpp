#include "util/tasks.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/hang_limit.hpp"

namespace zelt {
namespace {

TEST(TaskPool, SubmitGivesTheResult) {
  TaskPool pool(2);
  auto f = pool.submit([] { return 6 * 7; });
  EXPECT_EQ(f.get(), 42);
  auto g = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(g.get(), std::runtime_error);
}

// Four tasks that each wait (bounded) at a gate until all four have started: a pool of four
// threads passes the gate; one with fewer never does, and the test fails instead of hanging.
TEST(TaskPool, RunsTasksSideBySideUpToItsLimit) {
  TaskPool pool(4);
  std::atomic<int> started{0};
  std::vector<std::future<bool>> met;
  for (int i = 0; i < 4; ++i) {
    met.push_back(pool.submit([&] {
      ++started;
      const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
      while (started < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      return started >= 4;
    }));
  }
  for (auto& f : met) {
    ASSERT_EQ(f.wait_for(test::kHangLimit + std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(f.get());
  }
}

// Three tasks on a pool of two: the first two hold a gate open until both run, and the third
// must not start while they do. A pool with a thread too many starts it at once.
TEST(TaskPool, NeverRunsMoreThanItsLimitAtOnce) {
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  {
    TaskPool pool(2);
    for (int i = 0; i < 3; ++i) {
      pool.post([&, gate] {
        const int now = ++active;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Hold on until the third task had every chance to start beside us.
        gate.wait_for(std::chrono::seconds(5));
        --active;
        ++finished;
      });
    }
    // Give a third thread, if there were one, time to take the third task.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (most < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    release.set_value();
  }  // the destructor finishes the queue
  EXPECT_EQ(finished, 3);
  EXPECT_EQ(most, 2);
}

TEST(TaskPool, SurvivesAThrowingTaskAndRunsFollowUps) {
  TaskPool pool(1);
  pool.post([] { throw std::runtime_error("escaped"); });
  // A task may post another; both run on the one thread.
  std::promise<int> inner;
  pool.post([&] { pool.post([&] { inner.set_value(7); }); });
  EXPECT_EQ(inner.get_future().get(), 7);
}

TEST(TaskPool, ReleasesWhatATaskOwnedOnceItHasRun) {
  auto owned = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owned;
  TaskPool pool(1);
  EXPECT_EQ(pool.submit([owned = std::move(owned)] { return *owned; }).get(), 1);
  // The one thread takes the next task only after dropping the last one.
  pool.submit([] {}).get();
  EXPECT_TRUE(watch.expired());
}

TEST(TaskPool, ProcessWidePoolsAreDistinctAndWork) {
  EXPECT_NE(&command_pool(), &blocking_pool());
  EXPECT_EQ(&command_pool(), &command_pool());
  // A command task may wait for parsing on the blocking pool.
  auto f = command_pool().submit([] { return blocking_pool().submit([] { return 5; }).get(); });
  EXPECT_EQ(f.get(), 5);
}

}  // namespace
}  // namespace zelt
