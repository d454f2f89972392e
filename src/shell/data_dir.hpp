#pragma once
// The per-user application data directory: $XDG_DATA_HOME (or ~/.local/share) and the
// application identifier.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::shell {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// None when neither XDG_DATA_HOME nor HOME gives an absolute path (relative values are ignored,
// as the XDG base-directory rules say).
std::optional<std::filesystem::path> resolve_app_data_dir(std::string_view identifier,
                                                          const EnvLookup& env = process_env);

}  // namespace zelt::shell
