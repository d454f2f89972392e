#pragma once
// Running an outside program found on the search path, with its arguments passed one by one
// (no shell), an empty standard input, both outputs drained together, a time limit, a memory
// limit and an environment of its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace zelt {

struct ProcessLimits {
  std::chrono::milliseconds timeout{60000};
  std::size_t max_stdout = 64u << 20;  // bytes kept; more is a failure
  // Address space the program may map (RLIMIT_AS, which it cannot raise); an allocation past it
  // fails. antiword and catdoc take under 80 MiB on a 1 GiB document (bench/converter_memory.sh).
  // 0: no limit.
  std::uint64_t max_address_space = std::uint64_t{1} << 30;
};

struct ProcessOutput {
  int exit_code = -1;  // -1 when it ended by a signal
  std::string out;     // standard output; standard error is read and dropped
};

// The program's path found on PATH (or the path itself when it holds a "/"), when it may run.
std::optional<std::string> find_program(const std::string& name);

// The program sees none of our environment: only PATH (the system's folders), LANG (C.UTF-8) and
// HOME (ours). Errors: the program could not be started, ran past the time limit (it is killed),
// or printed more than the limit (it is killed).
Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessLimits& limits = {});

}  // namespace zelt
