#pragma once
// Processes a test left behind, found by a word in their command line.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zelt::test {

// The processes (of anyone) whose command line holds `marker`.
std::vector<pid_t> processes_with(const std::string& marker);

// Kills the processes whose command line holds `marker`, so a failing test leaves nothing running.
void kill_processes_with(const std::string& marker);

}  // namespace zelt::test
