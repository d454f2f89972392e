#pragma once
// A data directory with an AppState loaded from it and the context commands run in, for tests
// that drive commands through the dispatcher.

#include <memory>
#include <string>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"
#include "support/token_protectors.hpp"

namespace zelt::test {

struct CommandState {
  TempDir dir;
  std::shared_ptr<AppState> state =
      AppState::load(dir.path(), "0.5.0", std::make_shared<FakeTokenProtector>()).value();
  CommandContext ctx{state, nullptr};

  Reply call(const std::string& name, const std::string& args = "{}") const {
    return invoke_blocking(ctx, name, args);
  }
};

}  // namespace zelt::test
