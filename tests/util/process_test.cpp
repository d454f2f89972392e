#include "util/process.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

TEST(RunProgram, OutputsExitCodesAndLimits) {
  auto ok = run_program("sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->out, "out");
  EXPECT_EQ(ok->exit_code, 3);

  EXPECT_FALSE(run_program("no-such-program-zelt", {}));

  // A child that fills its error pipe before writing its output must not dead-lock.
  auto chatty = run_program("sh", {"-c", "head -c 1000000 /dev/zero >&2; printf done"});
  ASSERT_TRUE(chatty);
  EXPECT_EQ(chatty->out, "done");

  ProcessLimits small;
  small.timeout = std::chrono::milliseconds(200);
  auto slow = run_program("sleep", {"10"}, small);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "sleep timed out");

  small.timeout = std::chrono::seconds(10);
  small.max_stdout = 1000;
  auto flood = run_program("sh", {"-c", "yes"}, small);
  ASSERT_FALSE(flood);
  EXPECT_EQ(flood.error(), "sh printed too much");
}

}  // namespace
}  // namespace zelt
