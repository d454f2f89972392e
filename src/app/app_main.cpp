/*
 * Starts the program: app_main registers the scheme, command, bundle-version and setup hooks on a
 * shell builder, builds the app from a context that build_context makes on its own thread, and
 * runs the event loop, whose result is the exit code. Commands from the page reach invoke_handler
 * through take_command, which pairs the managed AppState with the app's events.
 */
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "app/startup.hpp"
#include "commands/dispatch.hpp"
#include "shell/app_context.hpp"
#include "state/app_state.hpp"

namespace zelt {
namespace {

// 8 MiB; the fatal message for a failed thread start names this size, so both change together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The context is built on a short-lived thread with a large stack that the main thread joins at
// once. A construction that throws ends the program with status 101.
shell::AppContext build_context() {
  struct Job {
    std::optional<shell::AppContext> context;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto& j = *static_cast<Job*>(data);
        try {
          j.context = shell::generated_context();
        } catch (...) {
          j.failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    shell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  // Joined before job is read: the thread writes job's fields, and job lives on this function's
  // stack.
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    // std::_Exit below skips stdio's flushing at exit, so stderr is flushed by hand first.
    std::fprintf(stderr, "zelt-marovin: the application context could not be created\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

bool take_command(const shell::AppHandle& app, std::string name, std::string args, ReplyFn reply) {
  CommandContext ctx{app.state<AppState>(), app.events()};
  return invoke_handler(ctx, std::move(name), std::move(args), std::move(reply));
}

}  // namespace

int app_main(const StartOptions& options) {
  shell::Builder builder;
  builder.options(shell::ShellOptions{.automation = options.automation});
  builder.dialogs().opener();
  builder.register_uri_scheme("zelt-marovin", protocol_spawn_closure);
  builder.bundle_version(installed_bundle_version);
  builder.invoke_handler(take_command);
  builder.setup(setup_app);

  auto app = builder.build(build_context());
  if (!app) shell::fatal("error while running zelt-marovin: " + app.error());
  return app->run();
}

}  // namespace zelt
