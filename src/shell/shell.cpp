/*
 * Builds and runs the shell. Builder fills a shared Core, build prepares the environment and GTK,
 * App::run turns the main loop, and AppHandle gives handlers and pool tasks access to the same
 * Core. In build, the inspector variables are dropped and the sandbox probe is started before
 * gtk_init_check. The environment is therefore changed while the process still has one thread, and
 * bwrap runs while GTK starts.
 */
#include "shell/shell.hpp"

#include "shell/core.hpp"
#include "shell/cpu_drawing.hpp"
#include "shell/data_dir.hpp"
#include "shell/inspector_env.hpp"
#include "util/tasks.hpp"

namespace zelt::shell {

std::shared_ptr<EventSink> AppHandle::events() const {
  return core_->events;
}
void AppHandle::spawn(std::function<void()> task) const {
  // Tasks go to the shared command pool, not to the main thread.
  command_pool().post(std::move(task));
}
const AppContext& AppHandle::context() const {
  return core_->context;
}
StateRegistry& AppHandle::registry() const {
  return core_->registry;
}

const AppContext& App::context() const {
  return core_->context;
}
StateRegistry& App::registry() const {
  return core_->registry;
}

std::optional<std::filesystem::path> App::app_data_dir() const {
  return resolve_app_data_dir(core_->context.identifier);
}

std::optional<std::string> installed_bundle_version(const std::shared_ptr<Core>& core) {
  // Without a bundle_version hook, no bundle counts as installed.
  if (!core->bundle_version) return std::nullopt;
  return core->bundle_version(AppHandle(core));
}

int App::run() {
  // A launch that hands over to a running instance exits with 0 before any setup runs.
  if (hand_over_to_running_instance(core_)) return 0;
  // The setup hook runs once the loop turns, on the main thread, as the first thing it does.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto& app = *static_cast<App*>(data);
        auto& core = *app.core_;
        if (core.setup) {
          if (auto status = core.setup(app); !status) {
            std::fprintf(stderr, "zelt-marovin: %s\n", status.error().c_str());
            // A failed setup prints its error and ends the run with exit code 1.
            core.exit_code = 1;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          }
        }
        // With no window there is nothing to wait for.
        if (!core.window) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      this);
  gtk_main();
  return core_->exit_code;
}

Builder::Builder() : core_(std::make_shared<Core>()) {
  // The sink holds the core weakly, so it never keeps the core alive.
  core_->events = make_page_events(core_);
}

Builder& Builder::options(ShellOptions options) {
  core_->options = options;
  return *this;
}
Builder& Builder::dialogs() {
  core_->dialogs_enabled = true;
  return *this;
}
Builder& Builder::opener() {
  core_->opener_enabled = true;
  return *this;
}
Builder& Builder::register_uri_scheme(std::string scheme, SchemeHandler handler) {
  core_->schemes.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  core_->invoke = std::move(handler);
  return *this;
}
Builder& Builder::bundle_version(BundleVersionFn fn) {
  core_->bundle_version = std::move(fn);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  core_->setup = std::move(hook);
  return *this;
}

Result<App> Builder::build(AppContext context) {
  core_->context = std::move(context);
  core_->cpu_drawing = prefer_cpu_drawing_without_gpu();
  drop_inspector_servers(core_->options.automation);
  core_->sandbox.emplace(SandboxProbe::start());
  // If this fails, the probe child is still running; it is waited for when the Core drops its
  // SandboxProbe.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");
  g_set_prgname(core_->context.identifier.c_str());
  g_set_application_name(core_->context.product_name.c_str());
  gtk_window_set_default_icon_name(core_->context.identifier.c_str());
  return App(core_);
}

}  // namespace zelt::shell
