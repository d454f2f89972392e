/*
 * Tests the UTC timestamp text. It covers utc_iso_from_unix_seconds at calendar edges, utc_iso on
 * points with fractions of a second, and now_utc_iso, whose text must have the fixed stored form.
 */
#include "util/time.hpp"

#include <cstdint>
#include <limits>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

namespace zelt {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Any negative count, down to the int64 minimum, prints as the epoch. The year is not capped at
// four digits: 253402300800 gives year 10000, and the int64 maximum gives a twelve-digit year.
// 2000 is a leap year because it divides by 400; 2100 is not.
TEST(UtcIso, CalendarEdges) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1970-01-01T00:00:00Z"},
      {std::numeric_limits<std::int64_t>::min(), "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709210096, "2024-02-29T12:34:56Z"},
      {1704067199, "2023-12-31T23:59:59Z"},
      {1709622489, "2024-03-05T07:08:09Z"},
      {4107542400, "2100-03-01T00:00:00Z"},  // 2100 is no leap year
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {std::numeric_limits<std::int64_t>::max(), "292277026596-12-04T15:30:07Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_iso_from_unix_seconds(c.seconds), c.text) << c.seconds;
}

TEST(UtcIso, FractionsAreDroppedAndTheEpochIsTheFloor) {
  const system_clock::time_point epoch{};
  EXPECT_EQ(utc_iso(epoch + milliseconds(900)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_iso(epoch + milliseconds(59999)), "1970-01-01T00:00:59Z");
  // Half a second and one and a half seconds before the epoch both print as the epoch, so times
  // before it are clamped and not rounded to -1 or -2 seconds.
  EXPECT_EQ(utc_iso(epoch - milliseconds(500)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_iso(epoch - milliseconds(1500)), "1970-01-01T00:00:00Z");
}

TEST(UtcIso, NowHasTheStoredFormAndLiesBetweenTwoReadings) {
  const auto before = utc_iso(system_clock::now());
  const auto now = now_utc_iso();
  const auto after = utc_iso(system_clock::now());
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << now;
  // Plain string comparison orders these correctly only because the form has fixed width and the
  // year has four digits.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace zelt
