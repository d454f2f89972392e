#include "state/index_rebuild.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "commands/import.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"
#include "state/doc_staging.hpp"
#include "state/library_names.hpp"
#include "support/temp_dir.hpp"
#include "support/token_protectors.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

std::shared_ptr<AppState> start(const test::TempDir& dir) {
  return AppState::load(dir.path(), "0.5.0", std::make_shared<test::FakeTokenProtector>()).value();
}

// Every file below the folder, staging folders' included.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) names.insert(e.path().lexically_relative(dir).string());
  return names;
}

std::vector<std::string> chunk_texts(const std::optional<DocContent>& content) {
  std::vector<std::string> texts;
  if (content)
    for (const Chunk& chunk : content->chunks) texts.push_back(chunk.text);
  return texts;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A signed-out library of three documents with the user's edits on each: a title of their own,
// a category, a reading position and a cloud link; two categories. The last save changed only
// the first document's position (to 9), so the index's previous copy holds all but that.
struct EditedLibrary {
  test::TempDir dir, sources;
  std::vector<std::string> ids;
  Index edited;  // as the last save stored it

  EditedLibrary() {
    auto state = start(dir);
    CommandContext ctx{state, nullptr};
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i);
      const fs::path source =
          sources.write("book" + n + ".html",
                        "<html><body><h1>Lamp " + n + "</h1><p>Dusk " + n + ".</p></body></html>");
      auto imported = import_doc(ctx, source.string(), std::nullopt, false);
      EXPECT_TRUE(imported) << imported.error();
      ids.push_back((*parse_json_strict(imported->text))["id"].get<std::string>());
    }
    EXPECT_TRUE(state->save_change([](StateInner& inner) {
      inner.index.categories = {{"c1", "Sea"}, {"c2", "Harbour"}};
      for (std::size_t i = 0; i < inner.index.docs.size(); ++i) {
        DocMeta& d = inner.index.docs[i];
        d.title = "Mine " + std::to_string(i);
        d.title_custom = true;
        d.category_id = i == 1 ? "c2" : "c1";
        d.progress_chunk = static_cast<std::uint32_t>(i + 1);
        d.remote_id = 100 + static_cast<std::int64_t>(i);
      }
      return true;
    }));
    EXPECT_TRUE(state->save_change([](StateInner& inner) {
      inner.index.docs[0].progress_chunk = 9;
      return true;
    }));
    edited = state->inner.lock()->index;
  }
  fs::path docs() const { return dir.path() / "docs" / "0"; }
  fs::path index_file() const { return dir.path() / "index-0.json"; }
};

// A damaged index must not cost the user's edits: the whole records the damaged file still
// holds come first, then the copy kept from before its last replacement, then the files. A
// document with only one of its two files keeps its record too.
TEST(IndexRebuild, ADamagedIndexKeepsTheUsersEdits) {
  struct Case {
    const char* name;
    // The index file's text made from the good one; nullopt removes the file.
    std::function<std::optional<std::string>(std::string)> damage;
    bool newest_kept;  // the last save's change, which only the damaged file held
  };
  // Inside the last record: the first two stay whole before the damage.
  auto last_title = [](const std::string& t) { return t.rfind("\"title\""); };
  const Case cases[] = {
      {"cut short", [&](std::string t) { return t.substr(0, last_title(t)); }, true},
      {"NUL bytes",
       [&](std::string t) {
         t.replace(last_title(t), 8, std::string(8, '\0'));
         return t;
       },
       true},
      {"one bit flipped",
       [&](std::string t) {
         t[last_title(t) + 7] ^= 1;  // the colon after the key
         return t;
       },
       true},
      {"the list of documents given twice",
       [](std::string t) { return t.substr(0, t.rfind('}')) + ",\n  \"docs\": []\n}"; }, true},
      {"empty", [](std::string) { return std::string(); }, false},
      {"missing", [](std::string) { return std::nullopt; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditedLibrary lib;
    // One document without its content file, one without its stored original.
    fs::remove(lib.docs() / (lib.ids[1] + ".json"));
    fs::remove(lib.docs() / (lib.ids[2] + ".html"));
    const auto files = names_in(lib.docs());
    const auto damaged = c.damage(lib.dir.read("index-0.json"));
    if (damaged) {
      lib.dir.write("index-0.json", *damaged);
    } else {
      fs::remove(lib.index_file());
    }

    auto state = start(lib.dir);
    Index expected = lib.edited;
    if (!c.newest_kept) expected.docs[0].progress_chunk = 1;
    const Index index = state->inner.lock()->index;
    EXPECT_EQ(index, expected);
    EXPECT_EQ(names_in(lib.docs()), files);
    if (damaged) {
      EXPECT_EQ(lib.dir.read("index-0.json.bad"), *damaged);
    }
    // Stored at once: the next start reads it from its file.
    auto saved = load_index(lib.index_file());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, index);
    state.reset();
    EXPECT_EQ(start(lib.dir)->inner.lock()->index, index);
  }
}

// A save killed after keeping the previous copy and before renaming the new index leaves the
// copy a second name of the index itself. The next start gives the copy a file of its own, so
// that damage to the index in place leaves the user's edits in the copy.
TEST(IndexRebuild, APreviousCopyLeftAsTheIndexItselfGetsAFileOfItsOwn) {
  EditedLibrary lib;
  const fs::path copy = previous_index_path(lib.index_file());
  fs::remove(copy);
  fs::create_hard_link(lib.index_file(), copy);
  const std::string text = lib.dir.read("index-0.json");

  EXPECT_EQ(start(lib.dir)->inner.lock()->index, lib.edited);
  EXPECT_FALSE(fs::equivalent(lib.index_file(), copy));
  EXPECT_EQ(test::TempDir::read_file(copy), text);

  // Zeroed in place, as a disk that lost the file's blocks leaves it.
  std::ofstream(lib.index_file(), std::ios::binary | std::ios::in | std::ios::out)
      << std::string(text.size(), '\0');
  EXPECT_EQ(start(lib.dir)->inner.lock()->index, lib.edited);
}

// An index that reads but is wrong must not cost a document either: a file named as a document
// is removed only by delete_doc, and a document the index does not name is taken back (its
// record from the previous copy where that names it). Each case damages the first document.
TEST(IndexRebuild, AWrongIndexLosesNoDocument) {
  struct Case {
    const char* name;
    std::function<void(EditedLibrary&)> damage;
    bool title_kept;  // the user's title of the first document
  };
  auto edit_index = [](EditedLibrary& lib, const std::string& from, const std::string& to) {
    lib.dir.write("index-0.json", replaced(lib.dir.read("index-0.json"), from, to));
  };
  const Case cases[] = {
      {"one bit flipped in its id",
       [&](EditedLibrary& lib) {
         std::string flipped = lib.ids[0];
         flipped.back() ^= 1;
         edit_index(lib, "\"" + lib.ids[0] + "\"", "\"" + flipped + "\"");
       },
       true},
      {"a letter of its ext flipped",
       [&](EditedLibrary& lib) { edit_index(lib, "\"ext\": \"html\"", "\"ext\": \"itml\""); },
       true},
      {"its ext null",
       [&](EditedLibrary& lib) { edit_index(lib, "\"ext\": \"html\"", "\"ext\": null"); }, true},
      {"another account's index in its place",
       [](EditedLibrary& lib) {
         lib.dir.write("index-0.json", R"({"docs": [{"id": "l77", "ext": "txt"}]})");
       },
       true},
      {"the index lost with its content file unreadable",
       [](EditedLibrary& lib) {
         fs::remove(lib.index_file());
         fs::remove(previous_index_path(lib.index_file()));
         lib.dir.write("docs/0/" + lib.ids[0] + ".json", "{\"chunks\": [");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditedLibrary lib;
    const auto files = names_in(lib.docs());
    c.damage(lib);

    start(lib.dir);  // the start that once removed the files
    auto state = start(lib.dir);
    EXPECT_EQ(names_in(lib.docs()), files);
    CommandContext ctx{state, nullptr};
    for (const std::string& id : lib.ids) {
      SCOPED_TRACE(id);
      auto meta = state->find_doc_meta(id);
      ASSERT_TRUE(meta);
      EXPECT_EQ(meta->ext, "html");
      // Readable again from its original, whatever its content file held.
      auto reprocessed = reprocess_doc(ctx, id);
      ASSERT_TRUE(reprocessed) << reprocessed.error();
    }
    // Without a record or a content file, listed by its id.
    EXPECT_EQ(state->find_doc_meta(lib.ids[0])->title, c.title_kept ? "Mine 0" : lib.ids[0]);
    EXPECT_EQ(names_in(lib.docs()), files);
  }
}

// What a process killed around an index save left in a staging folder is settled by the index:
// the files of a document it names go in place, any other goes.
TEST(IndexRebuild, StagedFilesAreSettledByTheIndex) {
  struct Case {
    const char* name;
    bool named;                       // whether the index names l5
    std::vector<const char*> staged;  // waiting in the staging folder
    std::vector<const char*> placed;  // already in place
    std::set<std::string> after;      // the folder after a start
  };
  const Case cases[] = {
      {"an import killed before its index save", false, {"l5.txt", "l5.json"}, {}, {}},
      {"an import killed after its index save",
       true,
       {"l5.txt", "l5.json"},
       {},
       {"l5.txt", "l5.json"}},
      {"an import killed between its renames",
       true,
       {"l5.json"},
       {"l5.txt"},
       {"l5.txt", "l5.json"}},
      {"a delete killed before its index save",
       true,
       {"l5.txt", "l5.json"},
       {},
       {"l5.txt", "l5.json"}},
      {"a delete killed after its index save", false, {"l5.txt", "l5.json"}, {}, {}},
  };
  const std::string content = R"({"toc": [], "chunks": [{"i": 0, "text": "Five."}]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Index index;
    if (c.named) {
      DocMeta d;
      d.id = "l5";
      d.ext = "txt";
      d.title = "Five";
      index.docs.push_back(d);
    }
    ASSERT_TRUE(write_json_file(dir.path() / "index-0.json", index_to_json(index)));
    for (const char* name : c.staged) dir.write(std::string("docs/0/.l5.0.part/") + name, content);
    for (const char* name : c.placed) dir.write(std::string("docs/0/") + name, content);

    auto state = start(dir);
    auto after = names_in(dir.path() / "docs" / "0");
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(state->inner.lock()->index, index);
    if (c.named) {
      EXPECT_TRUE(load_doc_content(dir.path() / "docs" / "0" / "l5.json"));
    }
  }
}

// A reprocess's new content waits in a staging folder while the entry that describes it is
// saved, and replaces the old content after: killed between the two, the next start puts in
// place the content whose counts the stored entry gives, and nothing of it is left beside.
TEST(IndexRebuild, ContentWaitingBesideItsDocumentFollowsTheEntry) {
  const std::string old_content = R"({"toc": [], "chunks": [{"i": 0, "text": "Five."}]})";
  const std::string new_content =
      R"({"toc": [], "chunks": [{"i": 0, "text": "Fi"}, {"i": 1, "text": "ve."}]})";
  const std::string same_counts = R"({"toc": [], "chunks": [{"i": 0, "text": "Six.."}]})";
  struct Case {
    const char* name;
    const std::string& staged;
    std::uint32_t entry_chunks;  // the stored entry's nChunks (nChars is 5 in each)
    const std::string& after;    // l5.json after a start
  };
  const Case cases[] = {
      {"killed before its index save", new_content, 1, old_content},
      {"killed after its index save", new_content, 2, new_content},
      {"with the counts of the old content", same_counts, 1, old_content},
      {"with counts of neither", new_content, 3, old_content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    Index index;
    DocMeta d;
    d.id = "l5";
    d.ext = "txt";
    d.n_chars = 5;
    d.n_chunks = c.entry_chunks;
    index.docs.push_back(d);
    ASSERT_TRUE(write_json_file(dir.path() / "index-0.json", index_to_json(index)));
    dir.write("docs/0/l5.txt", "Five.");
    dir.write("docs/0/l5.json", old_content);
    dir.write("docs/0/.l5.0.part/l5.json", c.staged);

    auto state = start(dir);
    EXPECT_EQ(names_in(dir.path() / "docs" / "0"), (std::set<std::string>{"l5.json", "l5.txt"}));
    EXPECT_EQ(chunk_texts(load_doc_content(dir.path() / "docs" / "0" / "l5.json")),
              chunk_texts(read_doc_content(c.after)));
    EXPECT_EQ(state->inner.lock()->index, index);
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

  const Index index = rebuild_index("", Index{}, docs).value();
  ASSERT_EQ(index.docs.size(), 3u);
  EXPECT_EQ(index.docs[0].id, "l1");
  EXPECT_EQ(index.docs[0].ext, "");
  EXPECT_EQ(index.docs[0].size, 12u);
  EXPECT_EQ(index.docs[0].remote_id, std::nullopt);
  // Listed by its original, to be read again with reprocess_doc.
  EXPECT_EQ(index.docs[1].id, "l2");
  EXPECT_EQ(index.docs[1].title, "l2");
  EXPECT_EQ(index.docs[1].ext, "txt");
  EXPECT_EQ(index.docs[1].n_chunks, 0u);
  EXPECT_EQ(index.docs[2].id, "r42");
  EXPECT_EQ(index.docs[2].remote_id, 42);
  EXPECT_EQ(index.docs[2].ext, "pdf");
  EXPECT_EQ(index.docs[2].title, "Words after it.");
  EXPECT_EQ(index.docs[2].n_chars, 25u);
  EXPECT_EQ(index.docs[2].added_at.size(), 20u);

  // Records of a damaged index, and of the earlier copy where the damaged one lacks them: kept
  // while a file of theirs is there, their ids never leave the folder.
  Index earlier;
  earlier.docs.resize(2);
  earlier.docs[0].id = "l1";
  earlier.docs[0].title = "Older";
  earlier.docs[1].id = "l2";
  earlier.docs[1].title = "Earlier";
  earlier.docs[1].ext = "txt";
  const Index from_records =
      rebuild_index(
          R"({"docs": [{"id": "l2", "ext": "txt", "title": "Kept", "size": -1},
                   {"id": "l5", "ext": "txt", "title": "Files gone"},
                   {"id": "../l1", "ext": ""}]})",
          earlier, docs)
          .value();
  ASSERT_EQ(from_records.docs.size(), 3u);
  EXPECT_EQ(from_records.docs[0].title, "Kept");
  EXPECT_EQ(from_records.docs[0].size, 0u);
  EXPECT_EQ(from_records.docs[1].title, "Older");
  EXPECT_EQ(from_records.docs[2].id, "r42");
}

}  // namespace
}  // namespace zelt
