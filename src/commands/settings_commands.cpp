#include "commands/settings_commands.hpp"

#include "commands/command_table.hpp"
#include "state/app_state.hpp"

namespace zelt {

Result<JsonText> get_settings(const CommandContext& ctx) {
  return JsonText{serialize_settings(ctx.state->settings())};
}

Result<JsonText> set_settings(const CommandContext& ctx, Settings settings) {
  {
    // A save that fails (a full disk) changes nothing: the old settings stay in memory as on disk.
    auto inner = ctx.state->inner.lock();
    Settings previous = std::move(inner->settings);
    inner->settings = std::move(settings);
    if (auto saved = ctx.state->save_locked(*inner); !saved) {
      inner->settings = std::move(previous);
      return fail(std::move(saved.error()));
    }
  }
  // A fresh copy: an overlapping set_settings may have replaced the record since.
  return JsonText{serialize_settings(ctx.state->settings())};
}

}  // namespace zelt
