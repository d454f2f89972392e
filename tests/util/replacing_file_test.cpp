#include "util/replacing_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/temp_dir.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Whatever stood under the target's name, it gets the whole new content or, when it cannot be
// replaced, keeps what it was; the folder holds nothing else afterwards.
TEST(ReplacingFile, CommitPutsTheWholeFileUnderTheName) {
  struct Case {
    const char* what;
    std::function<void(const test::TempDir&)> arrange;  // what stands at "out.txt" first
    bool replaces;
  };
  const Case cases[] = {
      {"nothing", [](const test::TempDir&) {}, true},
      {"a file", [](const test::TempDir& d) { d.write("out.txt", "old content"); }, true},
      {"a link, replaced itself",
       [](const test::TempDir& d) {
         d.write("elsewhere.txt", "kept");
         fs::create_symlink(d.path() / "elsewhere.txt", d.path() / "out.txt");
       },
       true},
      {"a folder", [](const test::TempDir& d) { fs::create_directory(d.path() / "out.txt"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    c.arrange(dir);
    const auto before = names_in(dir.path());
    auto file = ReplacingFile::create(dir.path() / "out.txt", 0600);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write("new "));
    ASSERT_TRUE(file->write("content"));
    auto committed = file->commit();
    EXPECT_EQ(committed.has_value(), c.replaces);
    auto after = before;
    after.insert("out.txt");
    EXPECT_EQ(names_in(dir.path()), after);
    if (c.replaces) {
      EXPECT_FALSE(fs::is_symlink(dir.path() / "out.txt"));
      EXPECT_EQ(dir.read("out.txt"), "new content");
    }
    if (fs::exists(dir.path() / "elsewhere.txt")) {
      EXPECT_EQ(dir.read("elsewhere.txt"), "kept");
    }
  }
}

// A writer that never commits, as one killed halfway, leaves the folder as it was; where the file
// system allows it, nothing of the file ever has a name in the folder, so not even a kill can
// leave it behind.
TEST(ReplacingFile, AnUncommittedFileLeavesNothing) {
  test::TempDir dir;
  dir.write("out.txt", "old content");
  {
    auto file = ReplacingFile::create(dir.path() / "out.txt", 0600);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write("half of it"));
    // Where the file system has no unnamed files the named sibling is the documented way.
    if (test::takes_unnamed_files(dir.path())) {
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.txt"});
      EXPECT_TRUE(file->temporary_path().empty());
    } else {
      EXPECT_TRUE(fs::exists(file->temporary_path()));
    }
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.txt"});
  EXPECT_EQ(dir.read("out.txt"), "old content");
  EXPECT_FALSE(ReplacingFile::create(dir.path() / "missing" / "out.txt", 0600));
}

}  // namespace
}  // namespace zelt
