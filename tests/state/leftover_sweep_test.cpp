#include "state/leftover_sweep.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.hpp"
#include "webui/webui_pointer.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it)
    if (!it->is_directory()) out.insert(it->path().lexically_relative(root).string());
  return out;
}

TEST(LeftoverSweep, RemovesOldTemporaryAndOrphanFilesOnly) {
  test::TempDir data, outside;
  const fs::path docs = data.path() / "docs" / "7";
  Index index;
  DocMeta kept;
  kept.id = "l1";
  kept.ext = "pdf";
  DocMeta no_ext;
  no_ext.id = "l2";
  index.docs.push_back(kept.clone());
  index.docs.push_back(no_ext.clone());

  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto old_file = [&](const std::string& relative) {
    const fs::path p = data.write(relative, "x");
    fs::last_write_time(p, hour_ago);
  };
  for (const char* name :
       {"settings.json", "settings.json.tmp", "index-7.json.tmp", "audio/abc.ogg",
        "audio/abc.ogg.1a2b.part", "docs/7/l1.pdf", "docs/7/l1.json", "docs/7/l2.",
        "docs/7/l2.json", "docs/7/l9.txt", "docs/7/l9.json", "docs/7/l1.json.tmp",
        "docs/8/orphan.txt", "docs/loose.txt"})
    old_file(name);
  data.write("docs/7/l10.txt", "an import in progress");  // too young to judge
  fs::create_directories(docs / "folder");
  fs::create_symlink(outside.write("victim.txt", "x"), docs / "link.txt");

  sweep_leftovers(data.path(), docs, &index, std::chrono::minutes(10));

  EXPECT_EQ(
      files_under(data.path()),
      (std::set<std::string>{"settings.json", "audio/abc.ogg", "docs/7/l1.pdf", "docs/7/l1.json",
                             "docs/7/l2.", "docs/7/l2.json", "docs/7/l10.txt", "docs/7/link.txt",
                             "docs/8/orphan.txt", "docs/loose.txt"}));
  EXPECT_TRUE(fs::exists(outside.path() / "victim.txt"));
}

// A bundle install killed while unpacking, between its two renames, before its record or while it
// removed the bundles it replaced; and a library whose index was not read from its file (its
// documents cannot be told from leftovers then).
TEST(LeftoverSweep, StaleBundleFoldersGoAndAnUnknownLibraryKeepsItsDocuments) {
  test::TempDir data;
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name :
       {"webui/1.9.0/index.html", "webui/webui.json.tmp", "webui/2.0.0/index.html",
        "webui/.tmp-3.0.0-41/index.html", "webui/.tmp-3.0.0-41/js/app.js",
        "webui/.old-3.0.0-7/index.html", "docs/0/l1.txt", "docs/0/l1.json", "docs/0/l2.txt",
        "docs/0/l1.json.tmp", "docs/0/.l3.txt.9f.part"}) {
    fs::last_write_time(data.write(name, "x"), hour_ago);
  }
  write_webui_pointer(webui_pointer_path(data.path()), WebUiPointer{"2.0.0", "ab", ""});
  data.write("webui/.tmp-3.0.1-5/index.html", "an install in progress");
  for (const char* folder : {"webui/2.0.0", "webui/1.9.0", "webui/.tmp-3.0.0-41",
                             "webui/.tmp-3.0.0-41/js", "webui/.old-3.0.0-7"})
    fs::last_write_time(data.path() / folder, hour_ago);

  sweep_leftovers(data.path(), data.path() / "docs" / "0", nullptr, std::chrono::minutes(10));

  EXPECT_EQ(files_under(data.path()),
            (std::set<std::string>{"webui/webui.json", "webui/2.0.0/index.html",
                                   "webui/.tmp-3.0.1-5/index.html", "docs/0/l1.txt",
                                   "docs/0/l1.json", "docs/0/l2.txt"}));
}

}  // namespace
}  // namespace zelt
