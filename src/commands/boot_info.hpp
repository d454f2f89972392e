#pragma once
// get_boot_info: the first command the page calls; tells it where it runs and what it loads.

#include <string_view>

#include "commands/dispatch.hpp"
#include "util/json.hpp"

namespace zelt {

// The origin under which the web view reaches the application's URI scheme "zelt-marovin"; the
// scheme handler answers for it. No trailing "/".
inline constexpr std::string_view kAudioBase = "zelt-marovin://localhost";

// This build's platform name as the page sees it.
inline constexpr std::string_view kPlatform = "linux";

// {appVersion, platform, apiBase, audioBase, webuiBase, loggedIn, memoryOnly}, in that order;
// memoryOnly is true when the data directory could not be made and nothing is saved. Never fails.
Result<OrderedJson> get_boot_info(const CommandContext& ctx);

}  // namespace zelt
