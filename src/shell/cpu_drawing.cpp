#include "shell/cpu_drawing.hpp"

#include <algorithm>
#include <cstdlib>

#include "util/folder_listing.hpp"

namespace zelt::shell {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  // A folder the system fails to list shows no render node: the CPU draws on any machine.
  const auto entries = list_folder(dri);
  return entries && std::ranges::any_of(*entries, [](const FolderEntry& e) {
           return e.name.starts_with("renderD");
         });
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
