#include "shell/cpu_drawing.hpp"

#include <cstdlib>
#include <system_error>

namespace zelt::shell {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri, error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool prefer_cpu_drawing_without_gpu() {
  if (has_gpu_render_node()) return false;
  // GTK otherwise loads the GL driver while it opens the display, only to choose GL visuals;
  // WebKit otherwise makes a GL context to see whether the views could composite.
  setenv("GDK_GL", "disable", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  return true;
}

}  // namespace zelt::shell
