#include "state/index_rebuild.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "commands/import.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"
#include "support/token_protectors.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

std::shared_ptr<AppState> start(const test::TempDir& dir) {
  return AppState::load(dir.path(), "0.5.0", std::make_shared<test::FakeTokenProtector>());
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void age_everything(const fs::path& root) {
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : fs::recursive_directory_iterator(root)) fs::last_write_time(e, hour_ago);
}

// An index that cannot be read must not cost the library: the documents come back (with what
// the damaged file still tells of them, else from their own files), nothing of theirs is swept,
// the damaged file stays aside, and the start after keeps them too.
TEST(IndexRebuild, ADamagedOrLostIndexKeepsEveryDocument) {
  struct Case {
    const char* name;
    // The index file's text made from the good one; nullopt removes the file.
    std::function<std::optional<std::string>(const std::string&)> damage;
    bool record_kept;  // the title and category set on the record survive
    std::uint32_t position;
  };
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const Case cases[] = {
      {"a value the strict reader refuses",
       [&](const std::string& t) {
         return replaced(t, "\"progressChunk\": 3", "\"progressChunk\": 0.0");
       },
       true, 0},
      {"a key given twice", [&](const std::string& t) { return replaced(t, "{", "{\"docs\": 1,"); },
       true, 3},
      {"cut short", [](const std::string& t) { return t.substr(0, t.size() / 2); }, false, 0},
      {"not JSON at all", [](const std::string&) { return std::string("\x01\xff garbage"); }, false,
       0},
      {"missing", [](const std::string&) { return std::nullopt; }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir, sources;
    const std::string book =
        "<html><body><h1>The Lamp Keeper</h1><p>The keeper lit the lamp at dusk.</p></body></html>";
    DocMeta imported_meta;
    {
      auto state = start(dir);
      CommandContext ctx{state, nullptr};
      auto imported = import_doc(ctx, sources.write("keeper.html", book).string(), "c1", false);
      ASSERT_TRUE(imported) << imported.error();
      auto inner = state->inner.lock();
      imported_meta = inner->index.docs.at(0);
      inner->index.categories.push_back(Category{"c1", "Sea"});
      inner->index.docs[0].title = "My keeper";
      inner->index.docs[0].progress_chunk = 3;
      ASSERT_TRUE(state->save_locked(*inner));
    }
    const std::string& id = imported_meta.id;
    const fs::path docs = dir.path() / "docs" / "0";
    const fs::path index_file = dir.path() / "index-0.json";
    // A killed import's copy: no content file, no record.
    dir.write("docs/0/l9.md", "half");
    const std::set<std::string> stored = {id + ".html", id + ".json", "l9.md"};
    const auto damaged = c.damage(dir.read("index-0.json"));
    if (damaged) {
      dir.write("index-0.json", *damaged);
    } else {
      fs::remove(index_file);
    }
    age_everything(dir.path());

    auto state = start(dir);
    EXPECT_EQ(names_in(docs), stored);
    if (damaged) {
      EXPECT_EQ(dir.read("index-0.json.bad"), *damaged);
    }
    const Index index = state->inner.lock()->index;
    ASSERT_EQ(index.docs.size(), 1u);
    const DocMeta& d = index.docs[0];
    EXPECT_EQ(d.id, id);
    EXPECT_EQ(d.ext, "html");
    EXPECT_EQ(d.size, book.size());
    EXPECT_EQ(d.n_chunks, imported_meta.n_chunks);
    EXPECT_EQ(d.n_chars, imported_meta.n_chars);
    EXPECT_EQ(d.progress_chunk, c.position);
    if (c.record_kept) {
      EXPECT_EQ(d.title, "My keeper");
      EXPECT_EQ(d.category_id, "c1");
      EXPECT_EQ(index.categories, (std::vector<Category>{{"c1", "Sea"}}));
      EXPECT_EQ(d.added_at, imported_meta.added_at);
    } else {
      EXPECT_EQ(d.title, "The Lamp Keeper");  // its heading
      EXPECT_EQ(d.category_id, std::nullopt);
    }
    // Saved at once: the next start reads it from its file and sweeps only the leftover.
    auto saved = load_index(index_file);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, index);
    state.reset();
    age_everything(dir.path());
    EXPECT_EQ(start(dir)->inner.lock()->index, index);
    EXPECT_EQ(names_in(docs), (std::set<std::string>{id + ".html", id + ".json"}));
  }
}

TEST(IndexRebuild, EntriesFromFilesAlone) {
  test::TempDir dir;
  const fs::path docs = dir.path() / "docs";
  const char* content =
      R"({"toc": [], "chunks": [{"i": 0, "text": "  Skipped.", "skip": true, "heading": 0,
          "omitted": []}, {"i": 1, "text": "Words after it.", "skip": false, "heading": 0,
          "omitted": []}]})";
  dir.write("docs/r42.json", content);
  dir.write("docs/r42.pdf", "%PDF-1.4 and the rest");
  dir.write("docs/l1.", "no extension");
  dir.write("docs/l1.json", content);
  dir.write("docs/l2.json", "{\"chunks\": [");  // a content file that does not read
  dir.write("docs/l2.txt", "text");
  dir.write("docs/.l3.txt.1a.part", "partial");
  dir.write("docs/l4.json.tmp", content);

  const Index index = rebuild_index("", docs);
  ASSERT_EQ(index.docs.size(), 2u);
  EXPECT_EQ(index.docs[0].id, "l1");
  EXPECT_EQ(index.docs[0].ext, "");
  EXPECT_EQ(index.docs[0].size, 12u);
  EXPECT_EQ(index.docs[0].remote_id, std::nullopt);
  EXPECT_EQ(index.docs[1].id, "r42");
  EXPECT_EQ(index.docs[1].remote_id, 42);
  EXPECT_EQ(index.docs[1].ext, "pdf");
  EXPECT_EQ(index.docs[1].title, "Words after it.");
  EXPECT_EQ(index.docs[1].n_chars, 25u);
  EXPECT_EQ(index.docs[1].added_at.size(), 20u);

  // Records of a damaged index: kept while a file of theirs is there, their ids never leave
  // the folder.
  const Index from_records = rebuild_index(
      R"({"docs": [{"id": "l2", "ext": "txt", "title": "Kept", "size": -1},
                   {"id": "l5", "ext": "txt", "title": "Files gone"},
                   {"id": "../l1", "ext": ""}, {"id": "l1", "title": "Named", "ext": ""}]})",
      docs);
  ASSERT_EQ(from_records.docs.size(), 3u);
  EXPECT_EQ(from_records.docs[0].title, "Kept");
  EXPECT_EQ(from_records.docs[0].size, 0u);
  EXPECT_EQ(from_records.docs[1].title, "Named");
  EXPECT_EQ(from_records.docs[2].id, "r42");
}

}  // namespace
}  // namespace zelt
