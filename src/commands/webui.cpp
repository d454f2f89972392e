#include "commands/webui.hpp"

#include "state/app_state.hpp"
#include "webui/webui_pointer.hpp"
#include "webui/webui_update.hpp"

namespace zelt {

Result<OrderedJson> webui_check_update(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  ZELT_TRY(const bool updated, check_update(state));
  const auto record = read_webui_pointer(state.data_dir);
  OrderedJson reply = OrderedJson::object();
  reply["updated"] = updated;
  const bool in_use = record && serves_origin(*record, state.settings().server_url);
  reply["version"] = in_use ? record->version : state.app_version;
  return reply;
}

}  // namespace zelt
