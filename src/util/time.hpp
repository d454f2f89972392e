#pragma once
// The one clock reading of the library: stored times are UTC text of the form
// YYYY-MM-DDTHH:MM:SSZ.

#include <chrono>
#include <cstdint>
#include <string>

namespace zelt {

// The current UTC time to the second, e.g. "2024-03-05T07:08:09Z". Never fails.
std::string now_utc_iso();

// The same text for a given instant: fractions of a second are dropped (never rounded up) and
// an instant before 1970 gives the epoch itself, "1970-01-01T00:00:00Z".
std::string utc_iso(std::chrono::system_clock::time_point t);

// Whole seconds since the epoch; negative counts give the epoch. Years past 9999 are written
// with all their digits.
std::string utc_iso_from_unix_seconds(std::int64_t seconds);

}  // namespace zelt
