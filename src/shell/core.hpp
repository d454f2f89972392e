#pragma once
// The shell's insides, shared by its files. GTK and WebKit pointers are touched on the main
// thread only; the registry, the context and the event sink from any thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/page_grants.hpp"
#include "shell/sandbox_probe.hpp"
#include "shell/shell.hpp"

namespace zelt::shell {

struct Core {
  AppContext context;
  ShellOptions options;
  bool dialogs_enabled = false;
  bool opener_enabled = false;
  bool cpu_drawing = false;  // no GPU render node: the views draw without GPU compositing
  std::optional<SandboxProbe> sandbox;  // started before GTK, asked when the web context is made
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  InvokeHandler invoke;
  BundleVersionFn bundle_version;
  SetupHook setup;
  StateRegistry registry;
  std::shared_ptr<EventSink> events;

  // Main thread only.
  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int exit_code = 0;
  // Paths the user chose for the present page (dialogs, drops); forgotten at each page load.
  PageGrants grants;
  // Automation mode only: answers the next open and save dialogs give instead of showing
  // (JSON text each), queued by the page's test_dialog_answers.
  std::deque<std::string> dialog_answers;
  // Automation mode only: what the view refused ({kind, uri}, in order), so a test can wait for
  // the refusal itself instead of sleeping.
  std::vector<std::pair<std::string, std::string>> refusals;
};

// The installed bundle's version folder, asked anew each time (an update may change it).
std::optional<std::string> installed_bundle_version(const std::shared_ptr<Core>& core);

// True when the URI is one of the program's own pages now (the embedded front end, or the
// installed bundle's folder on the files origin): only such a top frame reaches the bridge.
bool is_current_program_page(const std::shared_ptr<Core>& core, std::string_view uri);

// True when another instance of the program runs in this session: it was asked to bring its
// window forward, and this one should end. Otherwise this instance becomes the one others reach.
bool hand_over_to_running_instance(const std::shared_ptr<Core>& core);

// Runs fn on the GTK main thread: at once when called there, else from the main loop.
void run_on_main(std::function<void()> fn);

// Pieces of the window, each in its own file.
std::shared_ptr<EventSink> make_page_events(std::weak_ptr<Core> core);
void register_schemes(const std::shared_ptr<Core>& core, WebKitWebContext* context);
void install_bridge(const std::shared_ptr<Core>& core, WebKitUserContentManager* manager);
void install_navigation_policy(const std::shared_ptr<Core>& core, WebKitWebView* view);
void install_drag_drop(const std::shared_ptr<Core>& core, WebKitWebView* view);
void install_download_refusal(const std::shared_ptr<Core>& core, WebKitWebContext* context);
void install_automation(const std::shared_ptr<Core>& core, WebKitWebContext* context);

// Shell facilities the page reaches through the bridge ("dialog_open", "open_url", ...). Called on
// the main thread with the call's arguments as JSON text; answers through reply (any thread).
void shell_call(const std::shared_ptr<Core>& core, const std::string& op,
                const std::string& args_json, ReplyFn reply);

// Opens an allowed link with the system's handler; in automation mode it only says so.
Status open_link(const Core& core, const std::string& url);

}  // namespace zelt::shell
