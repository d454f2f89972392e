#pragma once
// Running an outside program found on the search path, with its arguments passed one by one
// (no shell), an empty standard input, both outputs drained together and a time limit.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace zelt {

struct ProcessLimits {
  std::chrono::milliseconds timeout{60000};
  std::size_t max_stdout = 64u << 20;  // bytes kept; more is a failure
};

struct ProcessOutput {
  int exit_code = -1;  // -1 when it ended by a signal
  std::string out;     // standard output; standard error is read and dropped
};

// The program's path found on PATH (or the path itself when it holds a "/"), when it may run.
std::optional<std::string> find_program(const std::string& name);

// Errors: the program could not be started, ran past the time limit (it is killed), or printed
// more than the limit (it is killed).
Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessLimits& limits = {});

}  // namespace zelt
