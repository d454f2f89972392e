#pragma once
// Drawing without a GPU. Where the machine has no GPU render node, GL is Mesa's software
// renderer: setting it up (LLVM and its libraries) costs tens of milliseconds before the first
// paint, and compositing on it holds the first frames after the first paint for up to a second.
// There the window draws on the CPU instead.

#include <filesystem>

namespace zelt::shell {

// True when dri (normally /dev/dri) holds a render node (renderD*). A display-only card node
// does not count: it has nothing to render with.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// Without a render node, tells GTK to skip its GL set-up and WebKit its compositing checks,
// through their environment variables; a value the user set is kept. Call before gtk_init, while
// the process has a single thread. True when the window is to draw on the CPU.
bool prefer_cpu_drawing_without_gpu();

}  // namespace zelt::shell
