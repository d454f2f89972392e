#include "util/errno_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/replacing_file.hpp"

namespace zelt {
namespace {

TEST(ErrnoText, TheSystemsEnglishDescription) {
  EXPECT_EQ(errno_text(ENOSPC), "No space left on device");
  EXPECT_EQ(errno_text(EDQUOT), "Disk quota exceeded");
  EXPECT_EQ(errno_text(EROFS), "Read-only file system");
  EXPECT_EQ(errno_text(99999), "Unknown error 99999");
}

// The window's toolkit puts the process into the user's locale; the writers' failures stay in
// the English the page recognises. Runs where a Russian locale is installed (or named by
// LOCPATH).
TEST(ErrnoText, WritersStayEnglishInTheUsersLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr)
    GTEST_SKIP() << "no ru_RU.UTF-8 locale here";
  test::TempDir dir;
  const auto blocker = dir.write("file", "x");  // a file where a folder should be
  auto json = write_json_file(blocker / "settings.json", Json::object());
  auto part = ReplacingFile::create(blocker / "audio.mp3", 0600);
  std::setlocale(LC_ALL, before.c_str());
  ASSERT_FALSE(json);
  EXPECT_TRUE(json.error().ends_with(": Not a directory")) << json.error();
  ASSERT_FALSE(part);
  EXPECT_EQ(part.error(), "Not a directory");
}

}  // namespace
}  // namespace zelt
