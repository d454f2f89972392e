#include "commands/settings_commands.hpp"

#include "api/http_client.hpp"
#include "commands/command_table.hpp"
#include "state/app_state.hpp"

namespace zelt {

Result<JsonText> get_settings(const CommandContext& ctx) {
  return JsonText{serialize_settings(ctx.state->settings())};
}

Result<JsonText> set_settings(const CommandContext& ctx, Settings settings) {
  AppState& state = *ctx.state;
  ZELT_TRY_STATUS(save_settings(state, std::move(settings)));
  // A fresh copy: an overlapping set_settings may have replaced the record since.
  return JsonText{serialize_settings(state.settings())};
}

}  // namespace zelt
