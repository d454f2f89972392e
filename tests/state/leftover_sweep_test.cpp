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

// The sweep runs under the data directory's lock before any work: every temporary file goes,
// however young, and no file named as a document goes, whether the index names it or not.
TEST(LeftoverSweep, RemovesTemporaryFilesOnlyAndNeverADocumentsFile) {
  test::TempDir data, outside;
  const fs::path docs = data.path() / "docs" / "7";
  Index index;
  for (const char* id : {"l1", "l2", "l3"}) {
    DocMeta d;
    d.id = id;
    index.docs.push_back(d);
  }
  index.docs[0].ext = "pdf";
  index.docs[2].ext = "part";  // an original stored under a name that looks temporary
  for (const char* name :
       {"settings.json", "settings.json.tmp", "index-7.json.tmp", "index-7.prev.json.tmp",
        // a save's links for putting its files back, which the start settles before
        "settings.json.old.tmp", "settings.json.new.tmp", "session.json.new.tmp", "audio/abc.ogg",
        "audio/abc.ogg.1a2b.part", "docs/7/l1.pdf", "docs/7/l1.json", "docs/7/l2.",
        "docs/7/l2.json", "docs/7/l3.part",
        // documents no entry names: taken back at load, never swept
        "docs/7/l9.txt", "docs/7/l9.json", "docs/7/l10.md",
        // a content file being written, a cloud download's partial file
        "docs/7/l1.json.tmp", "docs/7/.r4.txt.1a.part",
        // an import killed before its index save, a delete killed after it
        "docs/7/.l11.0.part/l11.txt", "docs/7/.l11.0.part/l11.json", "docs/7/.l12.3.part/l12.pdf",
        // a listed document's file that could not be put back in place: kept
        "docs/7/.l2.5.part/l2.txt", "docs/8/orphan.txt", "docs/8/x.tmp", "docs/loose.txt"})
    data.write(name, "x");
  fs::create_directories(docs / "folder");
  // Links at temporary names go themselves; what they point to stays.
  fs::create_symlink(outside.write("victim.tmp", "x"), docs / "link.tmp");
  fs::create_symlink(outside.write("settings.json", "x"), data.path() / "session.json.tmp");
  fs::create_symlink(outside.write("song.ogg", "x"), data.path() / "audio" / "song.ogg.1.part");

  sweep_leftovers(data.path(), docs, index);

  EXPECT_EQ(
      files_under(data.path()),
      (std::set<std::string>{
          "settings.json", "settings.json.old.tmp", "settings.json.new.tmp", "session.json.new.tmp",
          "audio/abc.ogg", "docs/7/l1.pdf", "docs/7/l1.json", "docs/7/l2.", "docs/7/l2.json",
          "docs/7/l3.part", "docs/7/l9.txt", "docs/7/l9.json", "docs/7/l10.md",
          "docs/7/.l2.5.part/l2.txt", "docs/8/orphan.txt", "docs/8/x.tmp", "docs/loose.txt"}));
  EXPECT_EQ(files_under(outside.path()),
            (std::set<std::string>{"victim.tmp", "settings.json", "song.ogg"}));
  EXPECT_TRUE(fs::is_directory(docs / "folder"));
}

// A bundle install killed while unpacking, between its two renames, before its record or while
// it removed the bundles it replaced.
TEST(LeftoverSweep, StaleBundleFoldersGo) {
  test::TempDir data;
  for (const char* name : {"webui/1.9.0/index.html", "webui/webui.json.tmp",
                           "webui/2.0.0/index.html", "webui/.tmp-3.0.0-41/index.html",
                           "webui/.tmp-3.0.0-41/js/app.js", "webui/.old-3.0.0-7/index.html"}) {
    data.write(name, "x");
  }
  write_webui_pointer(webui_pointer_path(data.path()), WebUiPointer{"2.0.0", "ab", ""});

  sweep_leftovers(data.path(), data.path() / "docs" / "0", Index{});

  EXPECT_EQ(files_under(data.path()),
            (std::set<std::string>{"webui/webui.json", "webui/2.0.0/index.html"}));
}

}  // namespace
}  // namespace zelt
