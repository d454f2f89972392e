#include "state/library_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

Result<DocMeta> read_one_doc(const std::string& doc_json) {
  auto index = read_index(R"({"docs": [)" + doc_json + "]}");
  if (!index) return fail(index.error());
  if (index->docs.size() != 1) return fail("expected one document");
  return index->docs[0];
}

TEST(LibraryIndex, EmptyObjectAndMissingFile) {
  auto empty = read_index("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Index{});
  test::TempDir dir;
  EXPECT_FALSE(load_index(dir.path() / "index-0.json"));
  EXPECT_EQ(load_index_or_empty(dir.path() / "index-0.json"), Index{});
}

TEST(LibraryIndex, MissingDocumentKeysTakeTheirDefaults) {
  auto doc = read_one_doc(R"({"id": "l1"})");
  ASSERT_TRUE(doc) << doc.error();
  DocMeta expected;
  expected.id = "l1";
  EXPECT_EQ(*doc, expected);
  EXPECT_FALSE(doc->remote_id);
  EXPECT_FALSE(doc->category_id);
  EXPECT_FALSE(doc->last_opened_at);
}

TEST(LibraryIndex, KeyTableValuesAndWidths) {
  struct Case {
    const char* doc;
    bool ok;
    void (*check)(const DocMeta&);
  };
  const Case cases[] = {
      {R"({"progressSec": 12})", true, [](const DocMeta& d) { EXPECT_EQ(d.progress_sec, 12.0); }},
      {R"({"progressSec": 1.5e1})", true,
       [](const DocMeta& d) { EXPECT_EQ(d.progress_sec, 15.0); }},
      {R"({"remoteId": -5})", true, [](const DocMeta& d) { EXPECT_EQ(d.remote_id, -5); }},
      {R"({"remoteId": null, "categoryId": null, "lastOpenedAt": null})", true,
       [](const DocMeta& d) { EXPECT_FALSE(d.remote_id || d.category_id || d.last_opened_at); }},
      {R"({"remoteId": 9223372036854775807, "remoteId2": "x"})", true,
       [](const DocMeta& d) { EXPECT_EQ(d.remote_id, INT64_MAX); }},
      {R"({"remoteId": -9223372036854775808})", true,
       [](const DocMeta& d) { EXPECT_EQ(d.remote_id, INT64_MIN); }},
      {R"({"progressChunk": 4294967295, "nChunks": 4294967295})", true,
       [](const DocMeta& d) { EXPECT_EQ(d.n_chunks, 4294967295u); }},
      {R"({"size": 18446744073709551615, "nChars": 18446744073709551615})", true,
       [](const DocMeta& d) { EXPECT_EQ(d.n_chars, UINT64_MAX); }},
      {R"({"categoryId": "c1", "lastOpenedAt": "2026-01-02T03:04:05Z"})", true,
       [](const DocMeta& d) { EXPECT_EQ(d.category_id, "c1"); }},
      {R"({"progressChunk": 3.0})", false, nullptr},
      {R"({"progressChunk": 4294967296})", false, nullptr},
      {R"({"nChunks": 4294967296})", false, nullptr},
      {R"({"size": -1})", false, nullptr},
      {R"({"size": 18446744073709551616})", false, nullptr},
      {R"({"nChars": 1e3})", false, nullptr},
      {R"({"remoteId": 9223372036854775808})", false, nullptr},
      {R"({"remoteId": 1.5})", false, nullptr},
      {R"({"remoteId": "7"})", false, nullptr},
      {R"({"title": null})", false, nullptr},
      {R"({"id": 5})", false, nullptr},
      {R"({"audioReady": 0})", false, nullptr},
      {R"({"titleCustom": null})", false, nullptr},
      {R"({"progressSec": null})", false, nullptr},
      {R"({"categoryId": 3})", false, nullptr},
      {R"({"id": "a", "id": "b"})", false, nullptr},
      {R"(["l1"])", false, nullptr},
  };
  for (const auto& c : cases) {
    auto doc = read_one_doc(c.doc);
    EXPECT_EQ(doc.has_value(), c.ok) << c.doc << (doc ? "" : ": " + doc.error());
    if (doc && c.check) c.check(*doc);
  }
}

TEST(LibraryIndex, WholeFileRules) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"docs": [{"nChunks": 2, "x": {"a": [1, {"b": null}]}, "id": "l1"}],
           "categories": [{"name": "N", "id": "c1", "extra": []}], "version": 3})",
       true},
      {"{}\n\r\n\t ", true},
      {"{} x", false},
      {"{}{}", false},
      {"\xEF\xBB\xBF{}", false},
      {"", false},
      {"[]", false},
      {"null", false},
      {R"({"categories": null})", false},
      {R"({"docs": {}})", false},
      {R"({"docs": [1]})", false},
      {R"({"categories": [{"id": 1}]})", false},
      {R"({"docs": [], "docs": []})", false},
      {R"({"docs": [{"id": "l1"}, {"id": "l2", "title": null}]})", false},
  };
  for (const auto& [text, ok] : cases) {
    auto index = read_index(text);
    EXPECT_EQ(index.has_value(), ok) << text << (index ? "" : ": " + index.error());
  }
}

// What a damaged index still tells: every whole record, in order, ids listed here.
TEST(LibraryIndex, SalvageKeepsEveryWholeRecord) {
  const std::string whole =
      R"({"categories": [{"id": "c1", "name": "Sea"}, {"id": "c2", "name": "Harbour"}],)"
      R"( "docs": [{"id": "l1", "title": "One"}, {"id": "l2", "title": "Two"},)"
      R"( {"id": "l3", "title": "Three"}]})";
  auto cut = [&](const char* before) { return whole.substr(0, whole.find(before)); };
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> categories, docs;
  } cases[] = {
      {"whole", whole, {"c1", "c2"}, {"l1", "l2", "l3"}},
      {"cut inside a record's value", cut("Three") + "Thr", {"c1", "c2"}, {"l1", "l2"}},
      {"cut between records", cut(R"({"id": "l3")"), {"c1", "c2"}, {"l1", "l2"}},
      {"cut inside the categories", cut("Harbour"), {"c1"}, {}},
      {"NUL bytes in a record",
       cut("Two") + std::string(3, '\0') + whole.substr(whole.find("Two") + 3),
       {"c1", "c2"},
       {"l1"}},
      {"a value of the wrong type kept at its default",
       R"({"docs": [{"id": "l1", "size": -1, "title": "One"}]})",
       {},
       {"l1"}},
      {"the lists given twice",
       whole.substr(0, whole.size() - 1) + R"(, "docs": [{"id": "l4"}], "categories": []})",
       {"c1", "c2"},
       {"l1", "l2", "l3", "l4"}},
      {"a record that is not an object", R"({"docs": [3, {"id": "l2"}]})", {}, {"l2"}},
      {"not JSON", "\x01\xff garbage", {}, {}},
      {"empty", "", {}, {}},
      {"an outer list", R"([{"docs": [{"id": "l1"}]}])", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Index index = salvage_index(c.text);
    std::vector<std::string> categories, docs;
    for (const Category& k : index.categories) categories.push_back(k.id);
    for (const DocMeta& d : index.docs) docs.push_back(d.id);
    EXPECT_EQ(categories, c.categories);
    EXPECT_EQ(docs, c.docs);
  }
  EXPECT_EQ(salvage_index(whole).docs[2].title, "Three");
  EXPECT_EQ(salvage_index(R"({"docs": [{"id": "l1", "size": -1, "title": "One"}]})").docs[0].title,
            "One");
}

TEST(LibraryIndex, FaultsNameTheRecord) {
  auto bad = read_index(R"({"docs": [{"id": "l1"}, {"title": null}]})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("docs[1].title"), std::string::npos) << bad.error();
  auto bad_doc = read_index(R"({"docs": [3]})");
  ASSERT_FALSE(bad_doc);
  EXPECT_NE(bad_doc.error().find("struct DocMeta"), std::string::npos) << bad_doc.error();
  auto bad_cat = read_index(R"({"categories": ["c"]})");
  ASSERT_FALSE(bad_cat);
  EXPECT_NE(bad_cat.error().find("struct Category"), std::string::npos) << bad_cat.error();
}

TEST(LibraryIndex, WrittenIndexReadsBackInOrder) {
  Index index;
  index.categories = {{"c2", "Второй"}, {"15", "server"}, {"c1", "first"}};
  DocMeta a;
  a.id = "l9";
  a.remote_id = 77;
  a.title = "Заголовок \"в кавычках\"";
  a.author = "A";
  a.ext = "pdf";
  a.size = 123456;
  a.added_at = "2026-01-02T03:04:05Z";
  a.category_id = "c1";
  a.progress_chunk = 4;
  a.progress_sec = 2.5;
  a.audio_ready = true;
  a.last_opened_at = "2026-02-03T04:05:06Z";
  a.title_custom = true;
  a.n_chars = 9000;
  a.n_chunks = 30;
  DocMeta b;
  b.id = "r77";
  index.docs = {a, b};

  test::TempDir dir;
  const auto path = dir.path() / "index-7.json";
  ASSERT_TRUE(write_json_file(path, index_to_json(index)));
  auto back = load_index(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, index);

  const std::string text = dir.read("index-7.json");
  const char* keys[] = {"\"id\"",          "\"remoteId\"",   "\"title\"",
                        "\"author\"",      "\"ext\"",        "\"size\"",
                        "\"addedAt\"",     "\"categoryId\"", "\"progressChunk\"",
                        "\"progressSec\"", "\"audioReady\"", "\"lastOpenedAt\"",
                        "\"titleCustom\"", "\"nChars\"",     "\"nChunks\""};
  const auto docs_at = text.find("\"docs\"");
  ASSERT_NE(docs_at, std::string::npos);
  EXPECT_LT(text.find("\"categories\""), docs_at);
  std::size_t at = docs_at;
  for (const char* key : keys) {
    const auto next = text.find(key, at);
    ASSERT_NE(next, std::string::npos) << key;
    at = next;
  }
  EXPECT_NE(text.find("\"remoteId\": null"), std::string::npos);
  EXPECT_NE(text.find("\"progressSec\": 0.0"), std::string::npos);
}

TEST(LibraryIndex, CompactDocMetaForReplies) {
  DocMeta d;
  d.id = "l1";
  d.title = "T";
  EXPECT_EQ(to_compact_json(doc_meta_to_json(d)),
            R"({"id":"l1","remoteId":null,"title":"T","author":"","ext":"","size":0,)"
            R"("addedAt":"","categoryId":null,"progressChunk":0,"progressSec":0.0,)"
            R"("audioReady":false,"lastOpenedAt":null,"titleCustom":false,"nChars":0,)"
            R"("nChunks":0})");
}

TEST(LibraryIndex, UnreadableFileIsMovedAsideBeforeItCanBeOverwritten) {
  test::TempDir dir;
  const auto path = dir.write("index-3.json", "{\"docs\": [{\"id\": \"l1\", \"size\": -1}]}");
  EXPECT_EQ(load_index_or_empty(path), Index{});
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(dir.read("index-3.json.bad"), "{\"docs\": [{\"id\": \"l1\", \"size\": -1}]}");
  // A second damaged file does not replace the first one kept aside.
  dir.write("index-3.json", "{");
  EXPECT_EQ(load_index_or_empty(path), Index{});
  EXPECT_EQ(dir.read("index-3.json.bad.1"), "{");
  EXPECT_EQ(dir.read("index-3.json.bad"), "{\"docs\": [{\"id\": \"l1\", \"size\": -1}]}");
}

}  // namespace
}  // namespace zelt
