// Test helper: a small window that drags files onto the point (x, y) of the screen with a
// synthesised mouse (XTest), the way a file manager would. Used by the smoke test and the
// front end's tests of the real program.
//   zelt_drag_source PATH X Y [drop|leave] [MORE_PATH...]
// With "leave" the drag passes over (x, y) and goes back to be dropped on its own window.

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
  std::vector<std::string> uris;
  int from_x = 1300, from_y = 150;
  int to_x = 0, to_y = 0;
  int step = 0;
  bool leave = false;
  Display* display = nullptr;
};

void move(Run& r, int x, int y) {
  XTestFakeMotionEvent(r.display, -1, x, y, CurrentTime);
  XFlush(r.display);
}

gboolean tick(gpointer data) {
  auto& r = *static_cast<Run*>(data);
  constexpr int kSteps = 20;
  // Ticks spent over the target before the release: a busy target answers the drag late, and a
  // release before its answer cancels the drop.
  constexpr int kLinger = 20;
  const int s = r.step++;
  if (s == 0) {
    move(r, r.from_x, r.from_y);
  } else if (s == 1) {
    XTestFakeButtonEvent(r.display, 1, True, CurrentTime);
    XFlush(r.display);
  } else if (s < 2 + kSteps) {
    const int i = s - 1;
    move(r, r.from_x + (r.to_x - r.from_x) * i / kSteps,
         r.from_y + (r.to_y - r.from_y) * i / kSteps);
  } else if (s < 2 + kSteps + kLinger) {
    move(r, r.to_x + (s % 2), r.to_y);  // linger so the target sees motion
  } else if (r.leave && s < 2 + kSteps + kLinger + kSteps) {
    const int i = s - (2 + kSteps + kLinger) + 1;
    move(r, r.to_x + (r.from_x - r.to_x) * i / kSteps, r.to_y + (r.from_y - r.to_y) * i / kSteps);
  } else if (s == 2 + kSteps + kLinger + (r.leave ? kSteps : 0)) {
    XTestFakeButtonEvent(r.display, 1, False, CurrentTime);
    XFlush(r.display);
  } else if (s > 2 + kSteps + kLinger + 20 + (r.leave ? kSteps : 0)) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto& r = *static_cast<Run*>(user);
  std::vector<gchar*> uris;
  for (auto& uri : r.uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) return 2;
  Run run;
  const auto add_uri = [&run](const char* path) {
    gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
    if (!uri) return false;
    run.uris.emplace_back(uri);
    g_free(uri);
    return true;
  };
  if (!add_uri(argv[1])) return 2;
  run.to_x = std::atoi(argv[2]);
  run.to_y = std::atoi(argv[3]);
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "leave" || arg == "drop")
      run.leave = arg == "leave";
    else if (!add_uri(argv[i]))
      return 2;
  }
  run.display = gdk_x11_get_default_xdisplay();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), run.from_x - 80, run.from_y - 80);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_get), &run);
  // The synthesised press must land on the window once it is on the screen.
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     g_timeout_add(
                         500,
                         [](gpointer d) -> gboolean {
                           g_timeout_add(50, tick, d);
                           return G_SOURCE_REMOVE;
                         },
                         data);
                     return FALSE;
                   }),
                   &run);
  gtk_widget_show_all(window);
  gtk_main();
  // GTK keeps its allocations until the process ends; leave without a leak report under ASan.
  std::_Exit(0);
}
