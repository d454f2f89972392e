#pragma once
// How long a test waits for something that must happen (a thread reaching a gate, a child
// printing its address, a file being opened): far above what it takes on any machine, however
// slow or busy, so that only a hang meets it. A wait ends as soon as the thing happens; the
// limit only turns a hang into a failure. The shell tests' is hang_limit.sh, the front end's
// HANG_LIMIT_MS: the same two minutes.

#include <chrono>

namespace zelt::test {

inline constexpr std::chrono::minutes kHangLimit{2};

}  // namespace zelt::test
