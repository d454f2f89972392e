#include "shell/data_dir.hpp"

#include <cstdlib>

namespace zelt::shell {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> resolve_app_data_dir(std::string_view identifier,
                                                          const EnvLookup& env) {
  if (identifier.empty()) return std::nullopt;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg) / identifier;
  if (auto home = env("HOME"); home && !home->empty() && home->front() == '/')
    return std::filesystem::path(*home) / ".local" / "share" / identifier;
  return std::nullopt;
}

}  // namespace zelt::shell
