#pragma once
// The desktop shell: one GTK window with a WebKitGTK view, the page's command bridge, events to
// the page, the program's URI schemes, native dialogs, drag and drop and the link opener.
// Assembled like this:
//   Builder builder;  builder.register_uri_scheme(...).invoke_handler(...).setup(...);
//   auto app = builder.build(context);  app->run();
// Everything GTK happens on the main thread; handlers may answer from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"
#include "protocol/protocol_request.hpp"
#include "shell/app_context.hpp"
#include "shell/state_registry.hpp"
#include "util/result.hpp"

namespace zelt::shell {

struct Core;  // the shell's shared insides (shell.cpp)

// A clonable handle for tasks and handlers on any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  template <class T>
  std::shared_ptr<T> state() const {
    return registry().get<T>();
  }
  // Pushes events to the page from any thread.
  std::shared_ptr<EventSink> events() const;
  // Runs a task on the command pool; its handle is not kept.
  void spawn(std::function<void()> task) const;
  const AppContext& context() const;

 private:
  StateRegistry& registry() const;
  std::shared_ptr<Core> core_;
};

struct SchemeRequest {
  std::string uri;
  std::string path;  // already normalised by WebKit ("..", "%2e%2e" resolved)
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SchemeResponse {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // besides type and length
  std::string body;
  // When set, the body is this slice of an open file, streamed: the stream ends at the slice's
  // last byte, a read failure fails the load, and the file is closed however the load ends.
  std::shared_ptr<FileSlice> file;
};

// Answers one scheme request exactly once, from any thread. Dropped unanswered, it answers 500.
using SchemeResponder = std::function<void(SchemeResponse)>;
// Called on the main thread for each request; must not block (hand the work to a task).
using SchemeHandler = std::function<void(const AppHandle&, SchemeRequest, SchemeResponder)>;
// Called on the main thread for each page command; true when the name was taken. The reply may be
// called from any thread, exactly once.
using InvokeHandler =
    std::function<bool(const AppHandle&, std::string name, std::string args_json, ReplyFn reply)>;

struct WindowOptions {
  std::string label = "main";
  std::string page = "index.html";  // a page of the embedded front end
  std::string title;
  int width = 800, height = 600;  // inner size, logical pixels
  int min_width = 0, min_height = 0;
};

// The version folder of the installed web-UI bundle, whose pages under
// "zelt-marovin://localhost/webui/<version>/" are the program's own; none when none is installed.
using BundleVersionFn = std::function<std::optional<std::string>(const AppHandle&)>;

class App;
using SetupHook = std::function<Status(App&)>;

struct ShellOptions {
  // Lets WebKitWebDriver drive the program (end-to-end tests). Also keeps links from leaving for
  // the system's handler and offers the page a test event.
  bool automation = false;
};

// What the setup hook is given.
class App {
 public:
  explicit App(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  const AppContext& context() const;
  std::optional<std::filesystem::path> app_data_dir() const;
  std::string package_version() const { return context().version.text(); }
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return registry().manage<T>(std::move(value));
  }
  Status create_window(const WindowOptions& options);
  AppHandle handle() const { return AppHandle(core_); }

  // Runs the event loop; calls the setup hook once when the loop is ready. Returns the exit code
  // when the loop ends (the window was closed, or set-up failed).
  int run();

 private:
  StateRegistry& registry() const;
  std::shared_ptr<Core> core_;
};

// Prints "zelt-marovin: MESSAGE" on standard error and ends the process with status 1.
[[noreturn]] void fatal(const std::string& message);

class Builder {
 public:
  Builder();  // the shell's defaults
  Builder& options(ShellOptions options);
  Builder& dialogs();  // the native open, save and message dialogs
  Builder& opener();   // the link opener (mailto:, tel:, http:, https:)
  Builder& register_uri_scheme(std::string scheme, SchemeHandler handler);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& bundle_version(BundleVersionFn fn);
  Builder& setup(SetupHook hook);
  // Fails when GTK cannot open a display.
  Result<App> build(AppContext context);

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace zelt::shell
