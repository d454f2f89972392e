/*
 * Runs work on the GLib main loop and ends the process on fatal errors.
 */
#include <cstdio>
#include <cstdlib>

#include "shell/core.hpp"

namespace zelt::shell {

void run_on_main(std::function<void()> fn) {
  // The heap copy outlives this call, and GLib's destroy notify deletes it once the source is
  // done.
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void fatal(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "zelt-marovin: %s\n", message.c_str());
  std::fflush(stderr);
  // _Exit skips destructors and stdio cleanup, which is why both streams are flushed by hand
  // first.
  std::_Exit(1);
}

}  // namespace zelt::shell
