#include "shell/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zelt::shell {
namespace {

// Page marks carry the page's own clock (performance.timeOrigin + the entry's time, in
// microseconds since the epoch), so a busy main thread here does not shift them.
constexpr const char* kPageScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.zeltStartupTrace;
  const post = (name, ms) =>
    handler.postMessage(name + " " + Math.round((performance.timeOrigin + ms) * 1000));
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) post(e.name, e.startTime);
    }).observe({ type: "paint", buffered: true });
  } catch (e) {}
  const seen = new Set();
  new MutationObserver(() => {
    for (const id of ["auth", "library"]) {
      const s = document.getElementById(id);
      if (!s || s.classList.contains("hidden") || seen.has(id)) continue;
      seen.add(id);
      requestAnimationFrame(() => post("screen-" + id, performance.now()));
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ["class"] });
})();)JS";

long long now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void print_mark(const std::string& text) {
  std::fprintf(stderr, "zelt-startup %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

bool startup_trace_on() {
  static const bool on = std::getenv("ZELT_STARTUP_TRACE") != nullptr;
  return on;
}

void startup_mark(const char* name) {
  if (startup_trace_on()) print_mark(std::string(name) + " " + std::to_string(now_us()));
}

void install_startup_trace(GtkWidget* window, WebKitWebView* view) {
  if (!startup_trace_on()) return;
  startup_mark("view");
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     startup_mark("mapped");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_STARTED) startup_mark("load-started");
                     if (event == WEBKIT_LOAD_COMMITTED) startup_mark("load-committed");
                     if (event == WEBKIT_LOAD_FINISHED) startup_mark("load-finished");
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "zeltStartupTrace");
  g_signal_connect(
      content, "script-message-received::zeltStartupTrace",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        print_mark(text);
        g_free(text);
      }),
      nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace zelt::shell
