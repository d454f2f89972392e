#include "util/confined_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_limit.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace zelt {
namespace {

TEST(Confinement, UsedOnlyWhereBwrapRunsHere) {
  struct Case {
    const char* bwrap;
    const char* why_not;  // a part of the reason
  };
  // Stand-ins: one that fails as bwrap does without namespaces, and ones that are not there.
  const Case cases[] = {
      {"/bin/false", "cannot create its namespaces"},
      {"/nonexistent/bwrap", "was not found"},
      {"", "was not found"},
  };
  for (const Case& c : cases) {
    const Confinement got = confinement_with(c.bwrap);
    EXPECT_EQ(got.bwrap, "") << c.bwrap;
    EXPECT_NE(got.why_not.find(c.why_not), std::string::npos) << c.bwrap << ": " << got.why_not;
  }
}

class ConfinedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (converter_confinement().bwrap.empty())
      GTEST_SKIP() << "bwrap cannot run here: " << converter_confinement().why_not;
  }
  test::TempDir files_;
};

TEST_F(ConfinedRun, SeesTheFilesItIsGivenReadOnlyAndNothingElse) {
  const auto given = files_.write("given.txt", "given");
  const auto other = files_.write("other.txt", "other");
  const std::string script =
      "cat \"$1\"; echo; cat \"$2\" 2>/dev/null || echo other-refused;"
      "(echo more >> \"$1\") 2>/dev/null || echo write-refused;"
      "ls -A \"$HOME\"; echo home-listed";
  auto run = run_confined(converter_confinement(), "sh",
                          {"-c", script, "sh", given.string(), other.string()}, {given});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out, "given\nother-refused\nwrite-refused\nhome-listed\n");
  EXPECT_EQ(test::TempDir::read_file(given), "given");

  auto failing = run_confined(converter_confinement(), "sh", {"-c", "exit 3"}, {});
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->exit_code, 3);
  EXPECT_FALSE(run_confined(converter_confinement(), "no-such-program-zelt", {}, {}));
}

TEST_F(ConfinedRun, NothingItStartedOutlivesTheTimeLimit) {
  // A child in a session of its own escapes a process-group kill; the namespace's end takes it.
  // Short limits land the kill anywhere in bwrap's setup too, where a sandbox not yet bound to
  // bwrap's life could slip away and run on.
  const std::string marker = "zelt-outlives-limit-" + std::to_string(::getpid());
  const std::string script =
      "setsid sh -c 'sleep 600; :' " + marker + " </dev/null >/dev/null 2>&1 & sleep 600";
  std::vector<int> limits_ms{300};  // by then the program runs and has started its child
  for (int round = 0; round < 4; ++round)
    for (int ms = 1; ms <= 25; ++ms) limits_ms.push_back(ms);
  for (int ms : limits_ms) {
    ProcessLimits limits;
    limits.timeout = std::chrono::milliseconds(ms);
    auto run = run_confined(converter_confinement(), "sh", {"-c", script}, {}, limits);
    ASSERT_FALSE(run) << ms;
    EXPECT_NE(run.error().find("timed out"), std::string::npos) << run.error();
  }
  // The kill at the limit reaches the namespace as its first process goes: wait for that.
  const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
  while (!test::processes_with(marker).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(test::processes_with(marker).empty());
  test::kill_processes_with(marker);
}

}  // namespace
}  // namespace zelt
