/*
 * Tests turning a zip bundle into a folder. bundle_entry_path normalises each entry name or
 * refuses it. unpack_bundle writes the accepted entries under the target, skips refused ones, and
 * stops with kBundleTooLarge or the reader's "zip: " error. Archives come from test::zip_bytes and
 * are then patched at the byte level to get contents the writer itself would not produce.
 */
#include "webui/bundle_unpack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

// Replaces every occurrence of `from` in the archive's bytes (names stand in both the local
// headers and the central directory).
std::string patched(std::string bytes, std::string_view from, std::string_view to) {
  // The search restarts one past the start of the last match. Both callers swap in a string of the
  // same length, so the name-length fields and offsets in the zip headers stay valid.
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
    bytes.replace(at, from.size(), to);
  return bytes;
}

TEST(BundleUnpack, EntryPathsThatStayInsideTheTop) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
  };
  // Backslashes count as separators, and "." and empty segments are dropped. ".." removes the
  // segment before it and refuses the name when nothing is left to remove. Rooted, drive-letter
  // and UNC forms are refused. "./" reduces to an empty path, which is a value and not a refusal.
  const Case cases[] = {
      {"index.html", "index.html"},
      {"js/app.js", "js/app.js"},
      {"js\\app.js", "js/app.js"},
      {"./a//b/./c", "a/b/c"},
      {"a/../ok.txt", "ok.txt"},
      {"a/b/../../c", "c"},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"..\\x", std::nullopt},
      {"/abs.txt", std::nullopt},
      {"\\abs.txt", std::nullopt},
      {"C:/Windows/x", std::nullopt},
      {"c:x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"./", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_entry_path(c.name), c.path) << c.name;
}

TEST(BundleUnpack, HostileEntriesAreSkippedAndTheRestUnpacked) {
  test::TempDir dir;
  // The name is patched after writing so that it holds an embedded NUL byte.
  const std::string zip = patched(test::zip_bytes({
                                      {"index.html", "<p>"},
                                      {"../evil.txt", "x"},
                                      {"/abs.txt", "x"},
                                      {"a/../../up.txt", "x"},
                                      {"nulXname.txt", "x"},
                                      {"link", "/etc/passwd", false, true},
                                      {"a/../ok.txt", "ok"},
                                      {"css\\site.css", "body{}"},
                                      {"empty/", ""},
                                  }),
                                  "nulXname", std::string_view("nul\0name", 8));
  const fs::path dest = dir.path() / "webui" / "b";
  // Only the parent exists beforehand; unpack_bundle creates "b" itself.
  fs::create_directories(dest.parent_path());
  ASSERT_TRUE(unpack_bundle(zip, dest));
  std::vector<std::string> found;
  // The walk starts above the target, so anything that escaped, such as evil.txt, up.txt or
  // abs.txt, would appear in the list.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    found.push_back(fs::relative(e.path(), dir.path()).generic_string());
  std::ranges::sort(found);
  // "a/../ok.txt" lands as ok.txt, and "css\\site.css" lands under css/. "empty/" becomes a
  // folder. The NUL-named entry and the entry named link leave nothing.
  EXPECT_EQ(found,
            (std::vector<std::string>{"webui", "webui/b", "webui/b/css", "webui/b/css/site.css",
                                      "webui/b/empty", "webui/b/index.html", "webui/b/ok.txt"}));
}

TEST(BundleUnpack, CountEntryAndTotalBombsAreRefused) {
  BundleLimits limits;
  limits.max_entries = 3;
  limits.max_entry_bytes = 1000;
  limits.max_total_bytes = 1500;
  struct Case {
    const char* what;
    std::vector<test::ZipEntry> entries;
  };
  // Four entries exceed the limit of three. 1001 bytes exceeds 1000. 800 + 800 = 1600 exceeds the
  // 1500 total, although each entry alone is within its limit.
  const Case cases[] = {
      {"count", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
      {"entry", {{"index.html", std::string(1001, 'z')}}},
      {"total", {{"a", std::string(800, 'z')}, {"b", std::string(800, 'z')}}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    auto status = unpack_bundle(test::zip_bytes(c.entries), dir.path() / "b", limits);
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error(), kBundleTooLarge) << c.what;
  }
}

TEST(BundleUnpack, DamagedArchivesFailWithTheReadersMessage) {
  test::TempDir dir;
  EXPECT_FALSE(unpack_bundle("not a zip at all, not even close to one", dir.path() / "a"));
  // A failed unpack does not leave the target folder behind.
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  // A stored entry whose bytes no longer match its CRC: refused when it is read.
  const std::string zip =
      patched(test::zip_bytes({{"index.html", "<p>"}, {"data.bin", "0123456789abcdef", true}}),
              "0123456789abcdef", "0123456789abcdeX");
  // Changing the last data byte from 'f' to 'X' keeps the length but no longer matches the stored
  // CRC, so the reader refuses the entry when it reads it.
  auto status = unpack_bundle(zip, dir.path() / "b");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("zip: ")) << status.error();
}

}  // namespace
}  // namespace zelt
