#pragma once
// Outside programs that read files of unknown origin (the legacy .doc converters) run under
// bubblewrap: no network, none of the user's files but the ones they are handed, and a pid
// namespace of their own that ends with them, so nothing they start outlives them or the limit.

#include <filesystem>
#include <string>
#include <vector>

#include "util/process.hpp"
#include "util/result.hpp"

namespace zelt {

struct Confinement {
  std::string bwrap;    // the bwrap to run under; empty: programs run with the user's rights
  std::string why_not;  // why not, when bwrap is empty
};

// Tries `bwrap` (found on PATH unless a path is given) with the confinement a program gets.
Confinement confinement_with(const std::string& bwrap);

// The system's bwrap, tried once per process. Where it cannot run here (not installed, no user
// namespaces), one line on standard error says why and programs run as the user.
const Confinement& converter_confinement();

// Runs `program`, found on PATH, as run_program does. Confined, it sees the system's programs and
// libraries, the few files of /etc they read, an empty home, and `readable` (absolute paths)
// read-only at their own paths; nothing else of the file system, no network, no other process.
Result<ProcessOutput> run_confined(const Confinement& confinement, const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::vector<std::filesystem::path>& readable,
                                   const ProcessLimits& limits = {});

}  // namespace zelt
