#include "util/private_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PrivateFiles, FoldersAreMadeOrClosedToOthers) {
  test::TempDir dir;
  const mode_t old_mask = ::umask(022);
  ::chmod(dir.path().c_str(), 0755);
  const fs::path fresh = dir.path() / "a" / "b";
  ASSERT_TRUE(make_private_dir(fresh));
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(fresh), 0700u);

  // An older version's open data folder is closed; the folder above it is not ours to change.
  const fs::path open = dir.path() / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_TRUE(make_private_dir(open));
  EXPECT_EQ(mode_of(open), 0700u);
  EXPECT_EQ(mode_of(dir.path()), 0755u);

  ASSERT_TRUE(make_private_dir(open));  // again: nothing to do
  EXPECT_EQ(mode_of(open), 0700u);
  ::umask(old_mask);

  const fs::path file = dir.write("plain", "x");
  EXPECT_FALSE(make_private_dir(file));
}

TEST(PrivateFiles, WhatAnotherProgramLeftIsTightened) {
  test::TempDir dir;
  const fs::path root = dir.path() / "webview";
  const fs::path outside = dir.write("outside.txt", "not below");
  ::chmod(outside.c_str(), 0644);
  dir.write("webview/localstorage/zelt.sqlite3", "db");
  dir.write("webview/cache/entry", "c");
  dir.write("webview/cache/run.sh", "#!");
  ::chmod((root / "localstorage").c_str(), 0755);
  ::chmod((root / "localstorage" / "zelt.sqlite3").c_str(), 0644);
  ::chmod((root / "cache" / "entry").c_str(), 0666);
  ::chmod((root / "cache" / "run.sh").c_str(), 0755);
  fs::create_symlink(outside, root / "link");

  ASSERT_TRUE(tighten_private_tree(root));
  EXPECT_EQ(mode_of(root / "localstorage"), 0700u);
  EXPECT_EQ(mode_of(root / "localstorage" / "zelt.sqlite3"), 0600u);
  EXPECT_EQ(mode_of(root / "cache" / "entry"), 0600u);
  EXPECT_EQ(mode_of(root / "cache" / "run.sh"), 0600u);
  EXPECT_EQ(mode_of(outside), 0644u);                         // the link was not followed
  EXPECT_TRUE(tighten_private_tree(dir.path() / "missing"));  // nothing there: nothing done
}

}  // namespace
}  // namespace zelt
