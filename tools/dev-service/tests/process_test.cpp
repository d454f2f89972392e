/*
 * Starts the real service binary as a child process and checks its behaviour from outside: the
 * address it prints, its exit codes and what it writes to its log. spawn_service connects the
 * child's standard output to a pipe and its standard error to a log file. read_line waits on that
 * pipe for the first line, which the tests treat as the sign that the service is listening.
 * exit_code reaps the child, so each test must call it before reading the log and close the pipe
 * afterwards.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.hpp"

extern char** environ;

namespace devsvc::test {
namespace {

// A pid of -1 means the spawn failed. out is the read end of the pipe, and the caller owns it and
// must close it.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

// Puts the binary path in front of args as argv[0]. The child's standard error goes to log,
// truncated and created with mode 0600. If pipe2 fails the result is a default Child with both
// fields at -1. If the spawn fails, pid becomes -1 but out is still a live descriptor.
Child spawn_service(std::vector<std::string> args, const std::string& log = "/dev/null") {
  args.insert(args.begin(), DEVSVC_BIN);
  std::vector<char*> argv;
  // data() gives the mutable char* that argv needs, pointing into this function's own copy of
  // args, which outlives the posix_spawn call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd program. The dup2 onto standard output makes
  // a new descriptor without that flag, so only fd 1 stays open in the child.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Child child;
  if (posix_spawn(&child.pid, DEVSVC_BIN, &actions, nullptr, argv.data(), environ) != 0) {
    child.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end; otherwise read_line would never see end of file after the
  // child exits.
  close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// Reads one byte at a time so that nothing past the newline is taken from the pipe. Stops without
// the newline at end of file or on a read error, returning whatever was read so far.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// Blocks until the child ends. Returns -1 if waitpid fails or the child died from a signal, so a 0
// after SIGTERM shows that the service caught the signal and exited normally.
int exit_code(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(DevServiceProcess, PrintsItsAddressFirstAndQuitsOnSigterm) {
  TempFolder dir;
  const std::string log = (dir.path() / "service.log").string();
  // Port 0 lets the service choose a free port; the printed address is the only way to learn which
  // one it chose.
  Child child = spawn_service({"--port", "0", "--data-dir", (dir.path() / "data").string()}, log);
  ASSERT_GT(child.pid, 0);
  const std::string url = read_line(child.out);
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  httplib::Client client(url);
  auto voices = client.Get("/api/index.php?r=voices");
  ASSERT_TRUE(voices);
  EXPECT_EQ(voices->status, 200);
  // A well-formed but unknown token, sent both in the query and in the header, so that the log
  // check below covers both places it could leak from.
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  auto me =
      client.Get("/api/index.php?r=auth/me&token=" + token, {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 401);

  // A second service cannot take the same port; it says so and ends.
  Child second = spawn_service(
      {"--port", url.substr(url.rfind(':') + 1), "--data-dir", (dir.path() / "second").string()});
  // Exit code 1 marks a port already in use, unlike the code 2 that RefusesBadArguments expects
  // for bad arguments.
  EXPECT_EQ(exit_code(second.pid), 1);
  close(second.out);

  kill(child.pid, SIGTERM);
  EXPECT_EQ(exit_code(child.pid), 0);
  close(child.out);
  // Method, route, status and time: never the token.
  const std::string lines = read_text(log);
  EXPECT_NE(lines.find("GET voices 200 "), std::string::npos) << lines;
  EXPECT_NE(lines.find("GET auth/me 401 "), std::string::npos) << lines;
  EXPECT_EQ(lines.find(token), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Bearer"), std::string::npos) << lines;
}

TEST(DevServiceProcess, RefusesBadArguments) {
  // Each set must make the service exit with 2. The sets are: no data directory, a port above
  // 65535, a non-numeric fault status, an unknown flag, a negative attempt limit, and --data-dir
  // with no value. args.back() names the failing case.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--port", "0"},
                                             {"--data-dir", "x", "--port", "70000"},
                                             {"--data-dir", "x", "--fault", "tts:status=abc"},
                                             {"--data-dir", "x", "--unknown"},
                                             {"--data-dir", "x", "--attempt-limit", "-1"},
                                             {"--data-dir"}}) {
    Child child = spawn_service(args);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(exit_code(child.pid), 2) << args.back();
    close(child.out);
  }
}

}  // namespace
}  // namespace devsvc::test
