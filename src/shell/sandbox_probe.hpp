#pragma once
// WebKit's web-process sandbox runs each web process under bubblewrap, with its D-Bus traffic
// through xdg-dbus-proxy. Where bwrap cannot make its namespaces (a container that forbids
// them, a kernel without user namespaces) a sandboxed web process never starts and the window
// stays blank, so the program first tries bwrap itself. The try runs while GTK starts and is
// waited for when the web context is made.

#include <sys/types.h>

#include <optional>
#include <string>

namespace zelt::shell {

class SandboxProbe {
 public:
  // Starts `bwrap` (found on PATH unless a path is given) in new namespaces around `true`;
  // `dbus_proxy` must be found too.
  static SandboxProbe start(const std::string& bwrap = "bwrap",
                            const std::string& dbus_proxy = "xdg-dbus-proxy");
  SandboxProbe(SandboxProbe&& other) noexcept;
  SandboxProbe& operator=(SandboxProbe&& other) noexcept;
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;
  ~SandboxProbe();

  // Waits for the try (at most two seconds); none when the sandbox can run, else why not.
  std::optional<std::string> wait();

 private:
  SandboxProbe() = default;
  pid_t pid_ = -1;
  std::optional<std::string> outcome_;  // known without waiting, or already waited for
  bool done_ = false;
};

}  // namespace zelt::shell
