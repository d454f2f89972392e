#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/startup.hpp"
#include "shell/startup_trace.hpp"

int main(int argc, char** argv) {
  zelt::shell::startup_mark("main");
  zelt::StartOptions options;
  for (int i = 1; i < argc; ++i) {
    // Other arguments (GTK's, a desktop launcher's %U) are left alone.
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  const int code = zelt::app_main(options);
  // The loop has ended: the window is gone. Command tasks still waiting on the network are not
  // waited for; every state file is replaced by rename, so none is left half-written.
  std::fflush(nullptr);
  std::_Exit(code);
}
