// zelt-invoke: runs one command of the page through the program's own dispatcher, without a
// window. It loads the state from a data directory the way the program does at start, runs the
// command with a JSON argument object, prints the reply (compact JSON) on standard output and
// exits 0, or prints the error string on standard error and exits 1. Events that the command
// sends to the page go to standard error, one line each.
//
//   zelt-invoke --data-dir DIR COMMAND [ARGS_JSON]
//   zelt-invoke --data-dir /tmp/x import_doc '{"path":"a.pdf","categoryId":null,"upload":false}'
//
// With "-" in place of the command it reads commands from standard input, one "NAME [ARGS_JSON]"
// per line (blank lines skipped), and runs them in order in one process, so that one session
// lasts across them (without a desktop keyring the token is never written to disk). Each gets
// one line on standard output: the reply, or "error: " and the error string. Exits 1 if any
// failed.
//
//   printf 'login {"email":"a@b.c","password":"secret"}\nme\nlogout\n' | zelt-invoke --data-dir D -

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "state/data_dir_lock.hpp"
#include "util/private_files.hpp"

namespace {

class StderrEvents final : public zelt::EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    std::cerr << "event " << event << " " << payload_json << std::endl;
  }

 private:
  std::mutex mutex_;
};

int usage() {
  std::cerr << "usage: zelt-invoke --data-dir DIR COMMAND [ARGS_JSON]\n"
               "       zelt-invoke --data-dir DIR -   (NAME [ARGS_JSON] lines on standard input)\n";
  return 2;
}

// "NAME ARGS" -> name and arguments ("{}" when none).
std::pair<std::string, std::string> split_line(std::string_view line) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  std::string_view args = line.substr(end);
  while (!args.empty() && is_blank(args.front())) args.remove_prefix(1);
  return {std::string(line.substr(0, end)), args.empty() ? "{}" : std::string(args)};
}

int run_lines(const zelt::CommandContext& ctx) {
  int status = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    auto [name, args] = split_line(line);
    if (name.empty()) continue;
    zelt::Reply reply = zelt::invoke_blocking(ctx, name, args);
    if (reply) {
      std::cout << *reply << std::endl;
    } else {
      std::cout << "error: " << reply.error() << std::endl;
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data_dir;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg.starts_with("--data-dir=")) {
      data_dir = std::string(arg.substr(11));
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else {
      rest.emplace_back(arg);
    }
  }
  if (data_dir.empty() || rest.empty() || rest.size() > 2) return usage();

  // As at program start: the directory is created when missing, and a failure to create it
  // only means that the state's own reads and writes fail.
  (void)zelt::create_private_dirs(data_dir);
  // One process at a time per library: wait for the program or another run to finish.
  auto lock = zelt::lock_data_dir(data_dir, std::chrono::minutes(2));
  if (!lock) {
    std::cerr << lock.error() << "\n";
    return 1;
  }

  zelt::CommandContext ctx;
  auto state = zelt::AppState::load(data_dir, ZELT_VERSION);
  if (!state) {
    std::cerr << state.error() << "\n";
    return 1;
  }
  ctx.state = std::move(*state);
  ctx.events = std::make_shared<StderrEvents>();
  if (rest[0] == "-") return rest.size() == 1 ? run_lines(ctx) : usage();
  const std::string args = rest.size() == 2 ? rest[1] : "{}";

  zelt::Reply reply = zelt::invoke_blocking(ctx, rest[0], args);
  if (!reply) {
    std::cerr << reply.error() << "\n";
    return 1;
  }
  std::cout << *reply << "\n";
  return 0;
}
