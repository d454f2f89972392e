#include "shell/file_filters.hpp"

#include <gtest/gtest.h>

namespace zelt::shell {
namespace {

TEST(FileFilters, PatternsMatchEveryLetterCase) {
  EXPECT_EQ(case_insensitive_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(case_insensitive_pattern("FB2"), "*.[fF][bB]2");
  EXPECT_EQ(case_insensitive_pattern("*"), "*");
  // Glob characters from the page are taken literally, never as wildcards.
  EXPECT_EQ(case_insensitive_pattern("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace zelt::shell
