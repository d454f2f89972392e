#include "util/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/hang_limit.hpp"
#include "support/temp_dir.hpp"

namespace zelt {
namespace {

TEST(RunProgram, OutputsExitCodesAndLimits) {
  auto ok = run_program("sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->out, "out");
  EXPECT_EQ(ok->exit_code, 3);

  EXPECT_FALSE(run_program("no-such-program-zelt", {}));
  // Found and executable, but no program: the failed start is an error, not an exit code.
  test::TempDir dir;
  const auto junk = dir.write("junk", std::string("\x7f"
                                                  "ELF junk",
                                                  8));
  ::chmod(junk.c_str(), 0755);
  auto not_a_program = run_program(junk.string(), {});
  ASSERT_FALSE(not_a_program);
  EXPECT_EQ(not_a_program.error(), "cannot start " + junk.string() + ": Exec format error");

  // A child that fills its error pipe before writing its output must not dead-lock.
  auto chatty = run_program("sh", {"-c", "head -c 1000000 /dev/zero >&2; printf done"});
  ASSERT_TRUE(chatty);
  EXPECT_EQ(chatty->out, "done");

  ProcessLimits small;
  small.timeout = std::chrono::milliseconds(200);
  auto slow = run_program("sleep", {"10"}, small);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "sleep timed out");

  small.timeout = test::kHangLimit;  // the output's limit ends it
  small.max_stdout = 1000;
  auto flood = run_program("sh", {"-c", "yes"}, small);
  ASSERT_FALSE(flood);
  EXPECT_EQ(flood.error(), "sh printed too much");
}

TEST(RunProgram, TheChildSeesOnlyStandardDescriptors) {
  // Opened without close-on-exec, as a library might: the child must still not inherit them.
  const int file = ::open("/proc/self/exe", O_RDONLY);
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(socket, 0);
  // ls lists its own descriptors; beyond 0-2 it holds only the folder it is reading.
  auto listed = run_program("ls", {"-l", "/proc/self/fd"});
  ::close(file);
  ::close(socket);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<int> standard;
  std::istringstream lines(listed->out);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const auto number_start = line.rfind(' ', arrow - 1) + 1;
    const int fd = std::stoi(line.substr(number_start, arrow - number_start));
    const std::string target = line.substr(arrow + 4);
    if (fd <= 2)
      standard.push_back(fd);
    else
      EXPECT_TRUE(target.starts_with("/proc/")) << line;
  }
  EXPECT_EQ(standard, (std::vector<int>{0, 1, 2})) << listed->out;
}

TEST(RunProgram, EmptyInputAndALimitThatOutlivesTheOutputs) {
  // Standard input is empty, so a program that reads it ends at once.
  auto cat = run_program("cat", {});
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->out, "");
  EXPECT_EQ(cat->exit_code, 0);

  // A child that closes both outputs and then hangs is still killed at the limit.
  ProcessLimits small;
  small.timeout = std::chrono::milliseconds(200);
  auto hung = run_program("sh", {"-c", "exec >&- 2>&-; sleep 30"}, small);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error(), "sh timed out");
}

TEST(FindProgram, FindsProgramsOnThePath) {
  EXPECT_TRUE(find_program("sh"));
  EXPECT_EQ(find_program("/bin/sh"), "/bin/sh");
  EXPECT_FALSE(find_program("no-such-program-here"));
  EXPECT_FALSE(find_program(""));
  EXPECT_FALSE(find_program("/usr/bin")) << "a folder is no program";
}

}  // namespace
}  // namespace zelt
