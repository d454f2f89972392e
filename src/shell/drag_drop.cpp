// Files dragged onto the window from outside. The page's own HTML5 drop events carry no paths,
// so the drag is taken at GTK level: WebKit never sees it, and the page gets "drag-drop" events
// {type, paths, position} with real paths. Drags that start inside the page stay WebKit's.

#include <nlohmann/json.hpp>

#include "shell/core.hpp"
#include "util/page_path.hpp"

namespace zelt::shell {
namespace {

using nlohmann::json;

struct DragState {
  std::weak_ptr<Core> core;
  bool active = false;    // an outside file drag is over the view
  bool dropping = false;  // drag-drop seen, waiting for the data
  bool data_requested = false;
  std::vector<std::string> paths;
  int x = 0, y = 0;
  guint leave_source = 0;
};

bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // from inside the program
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == gdk_atom_intern_static_string("text/uri-list")) return true;
  return false;
}

void emit(DragState& state, const char* type) {
  auto core = state.core.lock();
  if (!core || !core->events) return;
  json payload = {
      {"type", type}, {"paths", state.paths}, {"position", {{"x", state.x}, {"y", state.y}}}};
  core->events->emit("drag-drop", payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

void reset(DragState& state) {
  state.active = false;
  state.dropping = false;
  state.data_requested = false;
  state.paths.clear();
}

void request_paths(GtkWidget* widget, GdkDragContext* context, guint time, DragState& state) {
  state.data_requested = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer user_data) {
  auto& state = *static_cast<DragState*>(user_data);
  if (!is_file_drag(context)) return FALSE;  // WebKit's own
  if (state.leave_source) {                  // a leave followed by motion: still the same drag
    g_source_remove(state.leave_source);
    state.leave_source = 0;
  }
  state.x = x;
  state.y = y;
  if (!state.active) {
    reset(state);
    state.active = true;
    request_paths(widget, context, time, state);  // "enter" goes out when the paths arrive
  } else if (!state.data_requested) {
    emit(state, "over");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer user_data) {
  auto& state = *static_cast<DragState*>(user_data);
  if (!state.active) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  (void)context;
  // GTK sends drag-leave just before drag-drop: wait a turn of the loop to tell them apart.
  if (state.leave_source) g_source_remove(state.leave_source);
  state.leave_source = g_idle_add(
      [](gpointer data) -> gboolean {
        auto& s = *static_cast<DragState*>(data);
        s.leave_source = 0;
        if (s.active && !s.dropping) {
          emit(s, "leave");
          reset(s);
        }
        return G_SOURCE_REMOVE;
      },
      &state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer user_data) {
  auto& state = *static_cast<DragState*>(user_data);
  if (!is_file_drag(context)) return FALSE;
  state.active = true;
  state.dropping = true;
  state.x = x;
  state.y = y;
  request_paths(widget, context, time, state);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
             guint, guint time, gpointer user_data) {
  auto& state = *static_cast<DragState*>(user_data);
  if (!state.active || !state.data_requested) return;  // WebKit's own drag
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  state.data_requested = false;
  state.paths.clear();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      // Only local files have paths; other URIs (web links) are left out.
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        state.paths.push_back(path_for_page(path));
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  if (state.dropping) {
    state.x = x;
    state.y = y;
    if (auto core = state.core.lock()) core->grants.opened(core->grants.page(), state.paths);
    emit(state, "drop");
    gtk_drag_finish(context, TRUE, FALSE, time);
    reset(state);
  } else {
    emit(state, "enter");
  }
}

}  // namespace

void install_drag_drop(const std::shared_ptr<Core>& core, WebKitWebView* view) {
  auto* state = new DragState;
  state->core = core;
  g_object_set_data_full(G_OBJECT(view), "zelt-drag-state", state, [](gpointer data) {
    auto* s = static_cast<DragState*>(data);
    if (s->leave_source) g_source_remove(s->leave_source);
    delete s;
  });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace zelt::shell
