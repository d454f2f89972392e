#pragma once
// get_settings and set_settings: the page reads the settings in effect and replaces them whole.

#include "commands/args.hpp"
#include "commands/dispatch.hpp"
#include "state/settings.hpp"
#include "util/json.hpp"

namespace zelt {

struct JsonText;

// The `settings` argument: a Settings record read with read_settings (object or array form);
// the reading fault's message becomes the rejection.
template <>
struct ArgTraits<Settings> {
  static constexpr std::string_view kind = "Settings";
  static Result<Settings> read(const Json& v) { return read_settings(v); }
};

// The settings in effect, as serialize_settings writes them.
Result<JsonText> get_settings(const CommandContext& ctx);

// Replaces the settings whole (missing keys take the defaults, not the values in effect), saves
// the state and answers the settings now in effect. Another service in serverUrl also ends the
// session, in memory and stored, in the same save; a save that fails changes nothing.
Result<JsonText> set_settings(const CommandContext& ctx, Settings settings);

}  // namespace zelt
