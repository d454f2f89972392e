/*
 * Removes WebKit's inspector-server variables from the environment unless automation mode is on,
 * and reports whether it removed any.
 */
#include "shell/inspector_env.hpp"

#include <cstdlib>
#include <initializer_list>

namespace zelt::shell {

bool drop_inspector_servers(bool automation) {
  if (automation) return false;
  bool dropped = false;
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) {
    if (std::getenv(name) == nullptr) continue;
    ::unsetenv(name);
    dropped = true;
  }
  return dropped;
}

}  // namespace zelt::shell
