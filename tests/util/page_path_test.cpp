#include "util/page_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt {
namespace {

// A name that is not UTF-8 crosses as ASCII and comes back byte for byte; any other path
// crosses untouched, "%" and all.
TEST(PagePath, OnlyNamesThatAreNotUtf8AreCarriedAsUris) {
  struct Case {
    std::string path;
    std::string for_page;
  };
  const Case cases[] = {
      {"/home/u/Книга 1.pdf", "/home/u/Книга 1.pdf"},
      {"/home/u/100% sure.txt", "/home/u/100% sure.txt"},
      {"/home/u/caf\xE9.txt", "file:///home/u/caf%E9.txt"},
      {"/tmp/\xFF\xFE 50%.pdf", "file:///tmp/%FF%FE%2050%25.pdf"},
      {"/tmp/\xD0/\xD0\x9A.txt", "file:///tmp/%D0/%D0%9A.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_for_page(c.path), c.for_page) << c.path;
    EXPECT_EQ(path_from_page(path_for_page(c.path)).native(), c.path) << c.path;
  }
  // A stray "%" in a URI stays as it is.
  EXPECT_EQ(path_from_page("file:///a/%zz%4").native(), "/a/%zz%4");
}

}  // namespace
}  // namespace zelt
