#include "commands/boot_info.hpp"

#include "state/app_state.hpp"
#include "webui/webui_pointer.hpp"

namespace zelt {

Result<OrderedJson> get_boot_info(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  // Two separate lock sections; nothing depends on them agreeing.
  const Settings settings = state.settings();
  const bool logged_in = state.session_token().has_value();

  OrderedJson webui_base = nullptr;
  // The bundle folder is named by the record's version, a plain folder name.
  if (auto dir = installed_webui_dir(state.data_dir, settings.server_url))
    webui_base = std::string(kAudioBase) + "/webui/" + dir->filename().string();

  OrderedJson reply = OrderedJson::object();
  reply["appVersion"] = state.app_version;
  reply["platform"] = kPlatform;
  reply["apiBase"] = settings.server_url;
  reply["audioBase"] = kAudioBase;
  reply["webuiBase"] = std::move(webui_base);
  reply["loggedIn"] = logged_in;
  reply["memoryOnly"] = state.memory_only;
  return reply;
}

}  // namespace zelt
