#pragma once
// A data directory with an AppState loaded from it and the context commands run in, for tests
// that drive commands through the dispatcher.

#include <memory>
#include <string>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace zelt::test {

// Tokens are kept as they are: tests see no keyring.
class PlainTokenProtector final : public TokenProtector {
 public:
  Result<std::string> protect(std::string_view token) override { return std::string(token); }
  Result<std::string> unprotect(std::string_view sealed) override { return std::string(sealed); }
};

struct CommandState {
  TempDir dir;
  std::shared_ptr<AppState> state =
      AppState::load(dir.path(), "0.5.0", std::make_shared<PlainTokenProtector>());
  CommandContext ctx{state, nullptr};

  Reply call(const std::string& name, const std::string& args = "{}") const {
    return invoke_blocking(ctx, name, args);
  }
};

}  // namespace zelt::test
