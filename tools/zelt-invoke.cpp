// zelt-invoke: runs one command of the page through the program's own dispatcher, without a
// window. It loads the state from a data directory the way the program does at start, runs the
// command with a JSON argument object, prints the reply (compact JSON) on standard output and
// exits 0, or prints the error string on standard error and exits 1. Events that the command
// sends to the page go to standard error, one line each.
//
//   zelt-invoke --data-dir DIR COMMAND [ARGS_JSON]
//   zelt-invoke --data-dir /tmp/x import_doc '{"path":"a.pdf","categoryId":null,"upload":false}'

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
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
  std::cerr << "usage: zelt-invoke --data-dir DIR COMMAND [ARGS_JSON]\n";
  return 2;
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
  ctx.state = zelt::AppState::load(data_dir, ZELT_VERSION);
  ctx.events = std::make_shared<StderrEvents>();
  const std::string args = rest.size() == 2 ? rest[1] : "{}";

  zelt::Reply reply = zelt::invoke_blocking(ctx, rest[0], args);
  if (!reply) {
    std::cerr << reply.error() << "\n";
    return 1;
  }
  std::cout << *reply << "\n";
  return 0;
}
