#pragma once
// webui_check_update: the settings screen's update button.

#include "commands/dispatch.hpp"
#include "util/json.hpp"

namespace zelt {

// {"updated": bool, "version": the recorded bundle's version, else the program's}, the version
// read after the check; on failure the check's error text.
Result<OrderedJson> webui_check_update(const CommandContext& ctx);

}  // namespace zelt
