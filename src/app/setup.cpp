#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/startup.hpp"
#include "state/app_state.hpp"
#include "state/data_dir_lock.hpp"
#include "util/private_files.hpp"
#include "webui/webui_update.hpp"

namespace zelt {

Status setup_app(shell::App& app) {
  const auto dir = app.app_data_dir();
  if (!dir) shell::fatal("no app data dir");
  std::shared_ptr<AppState> state;
  // One that an older version left open to others is closed (0700).
  if (auto made = make_private_dir(*dir); !made) {
    // A directory that cannot be made is not fatal: the window opens on a state kept in memory,
    // and the page tells the user that nothing will be saved.
    std::fprintf(stderr, "[zelt-marovin] cannot make the data directory %s: %s\n", dir->c_str(),
                 made.error().c_str());
    std::fflush(stderr);
    state = AppState::in_memory(*dir, app.package_version());
  } else {
    // One process at a time per library (zelt-invoke takes the same lock); held until exit.
    auto lock = lock_data_dir(*dir, std::chrono::seconds(30));
    if (!lock) shell::fatal(lock.error());
    app.manage(std::make_shared<DataDirLock>(std::move(*lock)));
    // A state file the system could not read ends the start with its message: taken for a
    // missing or damaged one, it would be set aside and replaced.
    auto loaded = AppState::load(*dir, app.package_version());
    if (!loaded) shell::fatal(loaded.error());
    state = std::move(*loaded);
  }
  app.manage(std::move(state));

  shell::WindowOptions window;
  window.label = "main";
  window.page = "index.html";
  window.title = "Зельт-маровин";
  window.width = 1180;
  window.height = 780;
  window.min_width = 880;
  window.min_height = 600;
  ZELT_TRY_STATUS(app.create_window(window));

  const auto handle = app.handle();
  handle.spawn([handle] { startup_webui_check(handle); });
  return {};
}

void startup_webui_check(const shell::AppHandle& app) {
  const auto state = app.state<AppState>();
  if (!state) return;
  if (!state->settings().auto_update_webui) return;
  // A bundle installed here is used from the next page load; the running page is left alone.
  if (auto updated = check_update(*state); !updated) {
    std::fprintf(stderr, "[zelt-marovin] webui update check failed: %s\n", updated.error().c_str());
    std::fflush(stderr);
  }
}

}  // namespace zelt
