#include "api/linked_id.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelt {
namespace {

TEST(LinkedId, ReadsSignedDecimalWithinRangeOnly) {
  struct Row {
    std::string_view id;
    std::optional<std::int64_t> want;
  };
  const Row rows[] = {
      {"42", 42},
      {"+0042", 42},
      {"-5", -5},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"+9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"4 2", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"++1", std::nullopt},
      {"c17000000000000000001a2b3", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not an ASCII digit
  };
  for (const auto& row : rows) EXPECT_EQ(read_linked_id(row.id), row.want) << row.id;
}

}  // namespace
}  // namespace zelt
