/*
 * Tests how document content is read, saved and sent back. The strict JSON reader fills absent
 * fields with defaults, skips unknown keys and refuses the whole text on any fault. The saver
 * creates missing folders, writes through a sibling ".tmp" file, and keeps the previous file when
 * that write fails. The meta and payload serializers produce compact replies in which unset
 * optional values are null. The last test builds the expected bytes separately, from an ordered
 * JSON value tree, and compares them with random contents of several sizes.
 */
#include "parse/content.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/random_text.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

TEST(DocContent, ReaderFillsDefaultsAndSkipsUnknownKeys) {
  auto empty = read_doc_content("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->toc.empty());
  EXPECT_TRUE(empty->chunks.empty());

  auto only_text = read_doc_content(R"({"chunks":[{"text":"Привет"}]})");
  ASSERT_TRUE(only_text);
  ASSERT_EQ(only_text->chunks.size(), 1u);
  // The Chunk aggregate runs i, text, skip, heading, omitted, the same order as the keys in
  // chunks_tree. Absent fields read as 0, false and empty.
  EXPECT_EQ(only_text->chunks[0], (Chunk{0, "Привет", false, 0, {}}));

  // Unknown keys at every level, with any value, are passed over.
  auto unknown = read_doc_content(R"({
    "version": {"a": [1, 2]},
    "toc": [{"level": 2, "title": "A", "chunk": 1, "x": null}],
    "chunks": [{"i": 0, "text": "t", "extra": [null, {}], "omitted": [
      {"at": 3, "s": "http://a.b", "kind": "cut", "y": {"z": 1}}]}],
    "more": null
  })");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->toc, (std::vector<TocEntry>{{2, "A", 1}}));
  ASSERT_EQ(unknown->chunks.size(), 1u);
  // The omitted entry has no "len", so it reads as 0, the second field of Omitted{at, len, s,
  // kind}.
  EXPECT_EQ(unknown->chunks[0].omitted, (std::vector<Omitted>{{3, 0, "http://a.b", "cut"}}));
}

// Each text breaks one rule. Kinds include: a null or wrong-kind value, a float where an integer
// is wanted, a number outside its field's width (heading 256 or -1, an i of 2^32), or a duplicate
// key at any level, even inside unknown values. Others are trailing bytes, empty or truncated
// input, a leading byte-order mark, invalid UTF-8 or escapes, or a top level or element that is
// not an object.
TEST(DocContent, AnyFaultMakesTheWholeFileUnreadable) {
  const char* cases[] = {
      R"({"chunks":[{"text":"a"},{"text":null}]})",
      R"({"chunks":[{"heading":256}]})",
      R"({"chunks":[{"heading":-1}]})",
      R"({"chunks":[{"heading":1.0}]})",
      R"({"chunks":[{"i":1.0}]})",
      R"({"chunks":[{"i":4294967296}]})",
      R"({"chunks":[{"skip":"true"}]})",
      R"({"chunks":[{"omitted":[{"at":-1}]}]})",
      R"({"toc":[{"level":7,"chunk":0.5}]})",
      R"({"toc":null})",
      R"({"chunks":[{"text":"a","text":"b"}]})",
      R"({"toc":[],"toc":[]})",
      R"({"chunks":[]}x)",
      R"({"chunks":[]})"
      "\n}",
      "",
      "\xEF\xBB\xBF{}",
      R"({"chunks":[{"text":"a)",
      "{\"chunks\":[{\"text\":\"\xC3\x28\"}]}",
      R"({"chunks":[{"text":"\uZZZZ"}]})",
      "[]",
      "null",
      R"({"chunks":[1]})",
      R"({"chunks":[[]]})",
      R"({"chunks":[{"omitted":{}}]})",
      R"({"chunks":[{"omitted":[null]}]})",
      R"({"toc":{}})",
      R"({"chunks":[{"text":["a"]}]})",
      R"({"x":1,"x":2})",
      R"({"chunks":[{"x":1,"x":[]}]})",
      R"({"x":[{"y":1,"y":2}]})",
      R"({"chunks":[{"i":18446744073709551616}]})",
  };
  // The failing text is streamed into the message, so a wrongly accepted input names itself.
  for (const char* text : cases) EXPECT_FALSE(read_doc_content(text)) << text;

  // Nesting is refused past the strict reader's depth, inside unknown values too.
  auto nested = [](int depth) {
    // With depth 127 the text holds 127 nested arrays inside one object. 128 is refused by the
    // content reader exactly where parse_json_strict refuses it, even though "x" is a key the
    // reader otherwise skips.
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  for (int depth : {127, 128}) {
    EXPECT_EQ(read_doc_content(nested(depth)).has_value(), depth == 127);
    EXPECT_EQ(parse_json_strict(nested(depth)).has_value(), depth == 127);
  }

  // White space after the value is fine.
  EXPECT_TRUE(read_doc_content("{\"chunks\":[]} \t\r\n\n"));
}

TEST(DocContent, LoadReadsFilesAndGivesNothingForMissingOnes) {
  test::TempDir dir;
  // A missing file and a directory path both give an empty result rather than content.
  EXPECT_FALSE(load_doc_content(dir.path() / "l1.json"));
  EXPECT_FALSE(load_doc_content(dir.path()));
  auto path = dir.write("l1.json", R"({"toc":[],"chunks":[{"i":0,"text":"ё ж","heading":1}]})");
  auto content = load_doc_content(path);
  ASSERT_TRUE(content);
  // "skip" is absent from the file and reads as false, while heading 1 is taken as written.
  EXPECT_EQ(content->chunks[0], (Chunk{0, "ё ж", false, 1, {}}));
}

TEST(DocContent, WritesPrettyFileInKeyOrderCreatingTheFolder) {
  test::TempDir dir;
  const fs::path path = dir.path() / "docs" / "0" / "l1.json";
  // Neither "docs" nor "0" exists yet, so this save must create both folders first.
  save_doc_content(path, DocContent{});
  // The pretty form has two-space indents, no trailing newline, and "toc" before "chunks".
  EXPECT_EQ(test::TempDir::read_file(path), "{\n  \"toc\": [],\n  \"chunks\": []\n}");

  DocContent content{{{1, "Глава \"1\"", 0}},
                     {{0, "a\tb", true, 2, {{1, 0, "x@y.z", "cut"}}}, {1, "c", false, 0, {}}}};
  save_doc_content(path, content);
  // Every field is written, even false, 0 and empty arrays. Cyrillic text stays raw UTF-8, and
  // only the quotes and the tab are escaped.
  EXPECT_EQ(test::TempDir::read_file(path), R"({
  "toc": [
    {
      "level": 1,
      "title": "Глава \"1\"",
      "chunk": 0
    }
  ],
  "chunks": [
    {
      "i": 0,
      "text": "a\tb",
      "skip": true,
      "heading": 2,
      "omitted": [
        {
          "at": 1,
          "len": 0,
          "s": "x@y.z",
          "kind": "cut"
        }
      ]
    },
    {
      "i": 1,
      "text": "c",
      "skip": false,
      "heading": 0,
      "omitted": []
    }
  ]
})");
  // Reading back gives an equal value, and no ".tmp" file remains beside the result.
  EXPECT_EQ(load_doc_content(path), content);
  EXPECT_FALSE(fs::exists(dir.path() / "docs" / "0" / "l1.json.tmp"));
}

TEST(DocContent, FailedWriteKeepsThePreviousFile) {
  test::TempDir dir;
  const fs::path path = dir.path() / "l1.json";
  DocContent before{{}, {{0, "old", false, 0, {}}}};
  save_doc_content(path, before);
  // A folder standing where the temporary file would go makes the write fail.
  fs::create_directory(dir.path() / "l1.json.tmp");
  // This second save cannot finish, so load must still return the first content unchanged.
  save_doc_content(path, DocContent{{}, {{0, "new", false, 0, {}}}});
  EXPECT_EQ(load_doc_content(path), before);
}

TEST(DocContent, RepliesAreCompactWithNullsForAbsentValues) {
  DocMeta meta;
  meta.id = "l17";
  meta.title = "T";
  meta.ext = "txt";
  meta.size = 5;
  meta.added_at = "2026-01-02T03:04:05Z";
  std::string reply;
  serialize_doc_meta(meta, reply);
  // Unset optionals (remoteId, categoryId, lastOpenedAt) print as null. Plain strings and numbers
  // print as "" and 0, and progressSec always carries a decimal point, 0.0.
  const std::string meta_text =
      R"({"id":"l17","remoteId":null,"title":"T","author":"","ext":"txt","size":5,)"
      R"("addedAt":"2026-01-02T03:04:05Z","categoryId":null,"progressChunk":0,)"
      R"("progressSec":0.0,"audioReady":false,"lastOpenedAt":null,"titleCustom":false,)"
      R"("nChars":0,"nChunks":0})";
  EXPECT_EQ(reply, meta_text);

  // The payload embeds the meta text verbatim, followed by "toc" and "chunks".
  EXPECT_EQ(serialize_doc_payload(DocPayload{meta, {}, {}}),
            R"({"meta":)" + meta_text + R"(,"toc":[],"chunks":[]})");

  meta.remote_id = -5;
  meta.category_id = "c1";
  meta.last_opened_at = "2026-01-03T00:00:00Z";
  meta.progress_sec = 12.5;
  const std::string payload = serialize_doc_payload(
      DocPayload{meta, {{1, "A", 0}}, {{0, "x", false, 1, {{0, 2, "", "cut"}}}}});
  // Once set, the optionals print as values: a negative remote id keeps its sign, and 12.5 prints
  // exactly.
  EXPECT_NE(payload.find(R"("remoteId":-5,)"), std::string::npos);
  EXPECT_NE(payload.find(R"("categoryId":"c1",)"), std::string::npos);
  EXPECT_NE(payload.find(R"("progressSec":12.5,)"), std::string::npos);
  EXPECT_NE(payload.find(R"("lastOpenedAt":"2026-01-03T00:00:00Z",)"), std::string::npos);
  EXPECT_TRUE(payload.ends_with(R"(,"toc":[{"level":1,"title":"A","chunk":0}],)"
                                R"("chunks":[{"i":0,"text":"x","skip":false,"heading":1,)"
                                R"("omitted":[{"at":0,"len":2,"s":"","kind":"cut"}]}]})"));

  // Several entries, skip chunks and text that needs escaping.
  const std::string escaped = serialize_doc_payload(
      DocPayload{meta,
                 {{1, "A \"q\"", 0}, {2, "Б", 1}},
                 {{0, "x\n\x01\\", false, 1, {{0, 0, "•\t", "bullet"}, {1, 2, "", "cut"}}},
                  {1, "bad \xff", true, 0, {}}}});
  EXPECT_TRUE(escaped.ends_with(
      R"(,"toc":[{"level":1,"title":"A \"q\"","chunk":0},{"level":2,"title":"Б","chunk":1}],)"
      R"("chunks":[{"i":0,"text":"x\n\u0001\\","skip":false,"heading":1,"omitted":[)"
      R"({"at":0,"len":0,"s":"•\t","kind":"bullet"},{"at":1,"len":2,"s":"","kind":"cut"}]},)"
      R"({"i":1,"text":"bad �","skip":true,"heading":0,"omitted":[]}]})"))
      << escaped;
}

TEST(DocContent, CountsCharactersNotBytes) {
  // "ёж" is 2 characters in 4 bytes, and "ab" plus one emoji is 3 characters in 6 bytes, giving 5.
  // The skip chunk still counts.
  EXPECT_EQ(count_doc_chars({{0, "ёж", false, 0, {}}, {1, "ab\U0001F600", true, 0, {}}}), 5u);
}

// The records as a JSON value tree, the form the file and the replies must match byte for byte.
OrderedJson toc_tree(const std::vector<TocEntry>& toc) {
  OrderedJson out = OrderedJson::array();
  for (const TocEntry& e : toc)
    out.push_back(OrderedJson{{"level", e.level}, {"title", e.title}, {"chunk", e.chunk}});
  return out;
}

OrderedJson chunks_tree(const std::vector<Chunk>& chunks) {
  OrderedJson out = OrderedJson::array();
  for (const Chunk& c : chunks) {
    OrderedJson omitted = OrderedJson::array();
    for (const Omitted& o : c.omitted)
      omitted.push_back(OrderedJson{{"at", o.at}, {"len", o.len}, {"s", o.s}, {"kind", o.kind}});
    // The key order listed here is the byte order the saver and serializer must reproduce.
    out.push_back(OrderedJson{{"i", c.i},
                              {"text", c.text},
                              {"skip", c.skip},
                              {"heading", c.heading},
                              {"omitted", std::move(omitted)}});
  }
  return out;
}

// Toc entries get levels 0–6 and arbitrary 32-bit chunk numbers. Chunks are numbered in order,
// with up to 29 random characters each.
DocContent random_content(std::mt19937& rng, std::size_t chunks) {
  DocContent content;
  // The bound rng() % 4 is drawn anew on every check, so there are zero to three entries.
  for (std::size_t i = 0; i < rng() % 4; ++i)
    content.toc.push_back(TocEntry{static_cast<std::uint8_t>(rng() % 7),
                                   test::random_text(rng, rng() % 8),
                                   static_cast<std::uint32_t>(rng())});
  for (std::size_t i = 0; i < chunks; ++i) {
    Chunk c{static_cast<std::uint32_t>(i),
            test::random_text(rng, rng() % 30),
            rng() % 2 == 0,
            static_cast<std::uint8_t>(rng() % 7),
            {}};
    // The bound is redrawn on every check, giving at most two omitted entries; their kinds
    // alternate "img", then "cut".
    for (std::size_t k = 0; k < rng() % 3; ++k)
      c.omitted.push_back(Omitted{static_cast<std::uint32_t>(rng()),
                                  static_cast<std::uint32_t>(rng() % 9),
                                  test::random_text(rng, rng() % 5), k % 2 ? "cut" : "img"});
    content.chunks.push_back(std::move(c));
  }
  return content;
}

TEST(DocContent, FileAndReplyMatchTheValueTreeByteForByte) {
  test::TempDir dir;
  // The fixed seed makes every size's content the same on each run, so a failure can be replayed.
  std::mt19937 rng(3);
  DocMeta meta;
  meta.id = "l1";
  std::string meta_text;
  serialize_doc_meta(meta, meta_text);
  // Small documents, and one of several blocks that is written in pieces.
  for (std::size_t chunks : {0, 1, 2, 5, 40, 3000}) {
    const DocContent content = random_content(rng, chunks);
    const auto path = dir.path() / "l1.json";
    // The file must equal to_pretty_json of the tree, and the reply must equal the compact pieces
    // joined around the meta text.
    ASSERT_TRUE(save_doc_content(path, content));
    ASSERT_EQ(dir.read("l1.json"),
              to_pretty_json(OrderedJson{{"toc", toc_tree(content.toc)},
                                         {"chunks", chunks_tree(content.chunks)}}))
        << chunks;
    EXPECT_EQ(serialize_doc_payload(DocPayload{meta.clone(), content.toc, content.chunks}),
              "{\"meta\":" + meta_text + ",\"toc\":" + to_compact_json(toc_tree(content.toc)) +
                  ",\"chunks\":" + to_compact_json(chunks_tree(content.chunks)) + "}")
        << chunks;
  }
}

}  // namespace
}  // namespace zelt
