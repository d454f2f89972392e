#include "commands/settings_commands.hpp"

#include "api/http_client.hpp"
#include "commands/command_table.hpp"
#include "state/app_state.hpp"

namespace zelt {

Result<JsonText> get_settings(const CommandContext& ctx) {
  return JsonText{serialize_settings(ctx.state->settings())};
}

namespace {

// Whether the session names an account, in memory or only in its file: a token, the sealed one
// kept while the keyring is out of reach, or the cached user.
bool holds_account(const StateInner& inner) {
  return inner.session.token || !inner.stored_token.is_null() || !inner.session.user.is_null();
}

}  // namespace

Result<JsonText> set_settings(const CommandContext& ctx, Settings settings) {
  AppState& state = *ctx.state;
  // A session belongs to the service that issued it: moving to another server ends it, in memory
  // and in "session.json" in the same save as the settings, so that no file ever pairs the new
  // address with the old service's user and sealed token (the next start would open that user
  // id's library there, and send the token once the keyring is back). A save that fails (a full
  // disk) changes nothing: the old settings and session stay in memory as on disk.
  bool ended = false;
  ZELT_TRY_STATUS(state.save_change([&](StateInner& inner) {
    if (holds_account(inner) && !same_http_origin(inner.settings.server_url, settings.server_url)) {
      inner.session = Session{};
      inner.stored_token = nullptr;
      ended = true;
    }
    inner.settings = std::move(settings);
    return true;
  }));
  // Then the signed-out library, unless a sign-in on the new server landed meanwhile. The outcome
  // of its save changes nothing for this command: settings and session are stored already.
  if (ended) (void)switch_user_library_if(state, std::nullopt, std::nullopt, nullptr);
  // A fresh copy: an overlapping set_settings may have replaced the record since.
  return JsonText{serialize_settings(state.settings())};
}

}  // namespace zelt
