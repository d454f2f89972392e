#include "util/confined_process.hpp"

#include <cstdio>
#include <system_error>

namespace zelt {
namespace {

namespace fs = std::filesystem;

// Debian's bubblewrap. A fixed path: the search path is the caller's to change, and the answer
// is kept for the whole run.
constexpr const char* kSystemBwrap = "/usr/bin/bwrap";

// Programs and libraries, read-only. On a merged-/usr system the top-level folders are links
// into /usr and stay links.
constexpr const char* kSystemDirs[] = {"/usr",   "/bin",   "/sbin",  "/lib",
                                       "/lib32", "/lib64", "/libx32"};

// What the converters read of /etc: the dynamic linker's cache and their own settings.
constexpr const char* kEtcFiles[] = {"/etc/ld.so.cache", "/etc/catdocrc", "/etc/antiword"};

// The sandbox's home: empty, on a tmpfs (antiword looks for its settings under $HOME).
constexpr const char* kHome = "/home";

std::vector<std::string> bwrap_arguments(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::vector<fs::path>& readable) {
  // Every namespace (network, pid, ipc, uts, user where it can), no capability even as root. The
  // program is the namespace's first process: when it ends, the kernel ends everything it left
  // in there before bwrap returns. bwrap runs in a session of its own without a terminal
  // (run_program), and the sandbox stays in its process group until the program runs, by when
  // its death signal is armed: the kill at the limit reaches it at every step. (bwrap's own
  // --new-session would leave the group before arming it, and a kill in between strands a
  // sandbox that runs on unlimited.)
  std::vector<std::string> a = {"--unshare-all", "--cap-drop", "ALL", "--as-pid-1",
                                "--die-with-parent"};
  for (const char* dir : kSystemDirs) {
    std::error_code ec;
    const auto status = fs::symlink_status(dir, ec);
    if (ec) continue;
    if (fs::is_symlink(status)) {
      const auto target = fs::read_symlink(dir, ec);
      if (!ec) a.insert(a.end(), {"--symlink", target.string(), dir});
    } else if (fs::is_directory(status)) {
      a.insert(a.end(), {"--ro-bind", dir, dir});
    }
  }
  for (const char* file : kEtcFiles) a.insert(a.end(), {"--ro-bind-try", file, file});
  // Devices and a /proc of the sandbox's own (it shows only the sandbox's processes).
  a.insert(a.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", kHome, "--setenv", "HOME",
                     kHome, "--chdir", kHome});
  // Bound after the tmpfs home, so a file under /home shows through it; the program itself
  // wherever it was found (for one under /usr, the same file again).
  a.insert(a.end(), {"--ro-bind", program, program});
  for (const fs::path& p : readable) a.insert(a.end(), {"--ro-bind", p.string(), p.string()});
  a.push_back("--");
  a.push_back(program);
  a.insert(a.end(), args.begin(), args.end());
  return a;
}

}  // namespace

Confinement confinement_with(const std::string& bwrap) {
  const auto found = find_program(bwrap);
  if (!found) return {"", bwrap + " was not found (Debian's bubblewrap)"};
  const std::string path = fs::absolute(*found).string();
  // The confinement every run gets, around bwrap's own version text.
  ProcessLimits limits;
  limits.timeout = std::chrono::seconds(30);
  limits.max_stdout = 4096;
  auto tried = run_program(path, bwrap_arguments(path, {"--version"}, {}), limits);
  if (!tried) return {"", tried.error()};
  if (tried->exit_code != 0) return {"", path + " cannot create its namespaces here"};
  return {path, ""};
}

const Confinement& converter_confinement() {
  static const Confinement confinement = [] {
    Confinement c = confinement_with(kSystemBwrap);
    if (c.bwrap.empty()) {
      std::fprintf(stderr, "zelt-marovin: the .doc converters run without a sandbox: %s\n",
                   c.why_not.c_str());
      std::fflush(stderr);
    }
    return c;
  }();
  return confinement;
}

Result<ProcessOutput> run_confined(const Confinement& confinement, const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::vector<fs::path>& readable,
                                   const ProcessLimits& limits) {
  if (confinement.bwrap.empty()) return run_program(program, args, limits);
  const auto found = find_program(program);
  if (!found) return fail("cannot start " + program + ": not found");
  return run_program(confinement.bwrap,
                     bwrap_arguments(fs::absolute(*found).string(), args, readable), limits);
}

}  // namespace zelt
