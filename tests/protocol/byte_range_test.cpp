/*
 * Checks how resolve_range turns an optional Range header and a file size into a ByteRange. The
 * result is either a partial slice, read through first and last(), or the whole file, with partial
 * false, first 0 and length equal to the size. Malformed, unsatisfiable, overflowing or
 * multi-range headers all fall back to the whole file rather than to an error.
 */
#include "protocol/byte_range.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

// All bits set marks a case that expects the whole file, since no byte of the 1000-byte file can
// have this index.
constexpr std::uint64_t kFull = ~std::uint64_t{0};

TEST(ByteRange, OneRangeOfAThousandByteFile) {
  struct Case {
    const char* header;
    std::uint64_t first, last;  // last == kFull: the whole file with 200
  };
  const Case cases[] = {
      {"bytes=0-", 0, 999},
      {"bytes=100-199", 100, 199},
      {"bytes=900-5000", 900, 999},
      {"bytes=-100", 900, 999},
      {"bytes=-5000", 0, 999},
      {"bytes= 10 - 20 ", 10, 20},
      {"bytes=+10-20", 10, 20},
      {"bytes=0-1,5-9", 0, 999},  // the second text is no number: to the end
      {"bytes=10-abc", 10, 999},
      {"bytes=999-999", 999, 999},
      // Malformed or unsatisfiable: the whole file, never 416.
      {"bytes=1000-", 0, kFull},
      {"bytes=500-100", 0, kFull},
      {"bytes=-0", 0, kFull},
      {"bytes=-", 0, kFull},
      {"bytes=abc-", 0, kFull},
      {"bytes=5", 0, kFull},
      {"items=0-1", 0, kFull},
      {"bytes=5--3", 0, kFull},
      {"Bytes=0-1", 0, kFull},
      {"bytes", 0, kFull},
      {"bytes=++1-2", 0, kFull},
      {"bytes=-1-2", 0, kFull},
      {"bytes=99999999999999999999-", 0, kFull},
      {"bytes=-9223372036854775808", 0, kFull},
  };
  for (const auto& c : cases) {
    // With size 1000, "bytes=-100" asks for the last 100 bytes: first is 1000-100=900 and last is
    // 999. An end past the file, such as 5000, is clamped to 999.
    const ByteRange r = resolve_range(c.header, 1000);
    if (c.last == kFull) {
      EXPECT_FALSE(r.partial) << c.header;
      EXPECT_EQ(r.first, 0u) << c.header;
      EXPECT_EQ(r.length, 1000u) << c.header;
    } else {
      EXPECT_TRUE(r.partial) << c.header;
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last(), c.last) << c.header;
    }
  }
  // With no header at all, the answer is the whole file.
  EXPECT_FALSE(resolve_range(std::nullopt, 1000).partial);
}

TEST(ByteRange, AnEmptyFileIsAlwaysWholeAndEmpty) {
  for (const char* header : {"bytes=0-", "bytes=-10", "bytes=0-0"}) {
    const ByteRange r = resolve_range(header, 0);
    EXPECT_FALSE(r.partial) << header;
    EXPECT_EQ(r.length, 0u) << header;
  }
}

TEST(ByteRange, LargeFilesKeepSixtyFourBitOffsets) {
  // 5 << 30 is 5368709120 bytes, more than 32 bits can hold, so the offset 5000000000 must come
  // back untruncated.
  const std::uint64_t size = 5ull << 30;
  const ByteRange r = resolve_range("bytes=5000000000-", size);
  ASSERT_TRUE(r.partial);
  EXPECT_EQ(r.first, 5000000000u);
  EXPECT_EQ(r.last(), size - 1);
}

}  // namespace
}  // namespace zelt
