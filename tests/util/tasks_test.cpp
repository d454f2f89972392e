#include "util/tasks.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(TaskPool, SubmitGivesTheResult) {
  TaskPool pool(2);
  auto f = pool.submit([] { return 6 * 7; });
  EXPECT_EQ(f.get(), 42);
  auto g = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(g.get(), std::runtime_error);
}

TEST(TaskPool, RunsTasksSideBySideUpToItsLimit) {
  // Every task waits until all four have started: this finishes only when four threads run
  // at once.
  TaskPool pool(4);
  std::atomic<int> started{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 4; ++i) {
    done.push_back(pool.submit([&] {
      ++started;
      while (started < 4) std::this_thread::yield();
    }));
  }
  for (auto& f : done) f.get();
  EXPECT_EQ(started, 4);
}

TEST(TaskPool, NeverRunsMoreThanItsLimitAtOnce) {
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  {
    TaskPool pool(2);
    for (int i = 0; i < 50; ++i) {
      pool.post([&] {
        const int now = ++active;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --active;
        ++finished;
      });
    }
  }  // the destructor finishes the queue
  EXPECT_EQ(finished, 50);
  EXPECT_LE(most, 2);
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
