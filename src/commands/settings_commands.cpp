#include "commands/settings_commands.hpp"

#include "commands/command_table.hpp"
#include "state/app_state.hpp"

namespace zelt {

Result<JsonText> get_settings(const CommandContext& ctx) {
  return JsonText{serialize_settings(ctx.state->settings())};
}

Result<JsonText> set_settings(const CommandContext& ctx, Settings settings) {
  ctx.state->inner.lock()->settings = std::move(settings);
  ctx.state->save();
  // A fresh copy: an overlapping set_settings may have replaced the record since.
  return JsonText{serialize_settings(ctx.state->settings())};
}

}  // namespace zelt
