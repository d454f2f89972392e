#pragma once
// Start-up timestamps for the start-up benchmark. Off unless ZELT_STARTUP_TRACE is set in the
// environment; then each mark is one line on standard error:
//   zelt-startup NAME MICROSECONDS-SINCE-THE-EPOCH
// The page's marks (first paint, the sign-in or library screen shown) come from a script
// injected only while tracing.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelt::shell {

bool startup_trace_on();
void startup_mark(const char* name);

// Marks the window's mapping, the page load's steps and the page's own marks.
// Marks "view" at once: the view exists and its page is about to load.
void install_startup_trace(GtkWidget* window, WebKitWebView* view);

}  // namespace zelt::shell
