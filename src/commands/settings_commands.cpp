#include "commands/settings_commands.hpp"

#include "api/http_client.hpp"
#include "commands/command_table.hpp"
#include "state/app_state.hpp"

namespace zelt {

Result<JsonText> get_settings(const CommandContext& ctx) {
  return JsonText{serialize_settings(ctx.state->settings())};
}

Result<JsonText> set_settings(const CommandContext& ctx, Settings settings) {
  // A token belongs to the service that issued it: moving to another server ends the session
  // locally, so the token is never sent to the new address.
  std::optional<std::string> left_token;
  // A save that fails (a full disk) changes nothing: the old settings stay in memory as on disk.
  ZELT_TRY_STATUS(ctx.state->save_change([&](StateInner& inner) {
    if (inner.session.token && !same_http_origin(inner.settings.server_url, settings.server_url))
      left_token = inner.session.token;
    inner.settings = std::move(settings);
    return true;
  }));
  if (left_token) switch_user_library_if(*ctx.state, left_token, std::nullopt, nullptr);
  // A fresh copy: an overlapping set_settings may have replaced the record since.
  return JsonText{serialize_settings(ctx.state->settings())};
}

}  // namespace zelt
