// One program per user session: a second launch hands over to the first, whose window comes
// forward, and ends. Two programs on one library would each write the index whole and drop the
// other's entries (the data-directory lock would make the second wait and then give up).

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "shell/core.hpp"

namespace zelt::shell {

bool hand_over_to_running_instance(const std::shared_ptr<Core>& core) {
  // Automation runs start and stop programs in quick turns under one session; they stay apart.
  if (core->options.automation) return false;
  const std::string& id = core->context.identifier;
  if (!g_application_id_is_valid(id.c_str())) return false;
  GApplication* app = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    // No session bus: nothing to be unique on; this program runs on its own.
    g_clear_error(&error);
    g_object_unref(app);
    return false;
  }
  if (g_application_get_is_remote(app)) {
    g_application_activate(app);  // the running program brings its window forward
    g_object_unref(app);
    return true;
  }
  // The primary instance: kept for the life of the process, so the name stays ours.
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* core = static_cast<Core*>(data);
                     if (core->window) gtk_window_present(GTK_WINDOW(core->window));
                   }),
                   core.get());
  return false;
}

}  // namespace zelt::shell
