#pragma once
// The program's entry and its one-time set-up.

#include <optional>
#include <string>

#include "shell/shell.hpp"
#include "util/result.hpp"

namespace zelt {

struct StartOptions {
  bool automation = false;  // --automation: let WebKitWebDriver drive the program
};

// Assembles the shell, builds the application context, runs the event loop. Returns the exit code.
int app_main(const StartOptions& options);

// The setup hook: data directory, AppState, the window "main", the start-up update check.
Status setup_app(shell::App& app);

// Background task started by setup_app.
void startup_webui_check(const shell::AppHandle& app);

// The "zelt-marovin" scheme: hands each request to a task and returns at once.
void protocol_spawn_closure(const shell::AppHandle& app, shell::SchemeRequest request,
                            shell::SchemeResponder respond);

// The installed web-UI bundle's version folder: its pages are the program's own.
std::optional<std::string> installed_bundle_version(const shell::AppHandle& app);

}  // namespace zelt
