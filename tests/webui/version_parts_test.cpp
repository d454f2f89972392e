/*
 * Tests how version strings split into numbers and how two versions compare. Each dotted piece is
 * read as a whole number after Unicode white space is trimmed. A piece that is not all digits, or
 * that overflows uint64, reads as 0.
 */
#include "webui/version_parts.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

using Parts = std::vector<std::uint64_t>;

TEST(VersionParts, ReadsEachDottedPiece) {
  EXPECT_EQ(version_parts("1.10.2"), (Parts{1, 10, 2}));
  EXPECT_EQ(version_parts("1.2.3-beta"), (Parts{1, 2, 0}));
  EXPECT_EQ(version_parts("1.2a.3"), (Parts{1, 0, 3}));
  EXPECT_EQ(version_parts("1..2"), (Parts{1, 0, 2}));
  EXPECT_EQ(version_parts(""), (Parts{0}));
  // The spaces around each piece are trimmed, so the two pieces read as 1 and 2.
  EXPECT_EQ(version_parts("1 . 2"), (Parts{1, 2}));
  // A leading "+" is accepted ("+3" gives 3). "-1" and a lone "+" each read as 0.
  EXPECT_EQ(version_parts("+3.-1.+"), (Parts{3, 0, 0}));
  // 2^64-1 still fits; 2^64 overflows and reads as 0.
  EXPECT_EQ(version_parts("18446744073709551615.18446744073709551616"),
            (Parts{18446744073709551615ull, 0}));
  EXPECT_EQ(version_parts("\xc2\xa0"
                          "4\xe2\x80\x83"),
            (Parts{4}));  // Unicode white space
}

TEST(VersionParts, OnlyTheFirstThreeNumbersOrder) {
  struct Case {
    const char* remote;
    const char* current;
    bool newer;
  };
  // Only the first three numbers count, and missing ones are 0, so "1.2.0" equals "1.2" and an
  // empty current version is 0.0.0. The comparison is numeric, so 0.10.0 is newer than 0.9.9.
  const Case cases[] = {
      {"1.2.3.9", "1.2.3", false}, {"1.2.0", "1.2", false},   {"0.10.0", "0.9.9", true},
      {"0.6.0", "0.5.0", true},    {"0.5.0", "0.6.0", false}, {"0.0.1", "", true},
      {"0.5.0", "0.5.0", false},   {"1", "0.99.99", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.remote, c.current), c.newer) << c.remote << " vs " << c.current;
}

}  // namespace
}  // namespace zelt
