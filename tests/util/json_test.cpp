#include "util/json.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "support/random_text.hpp"
#include "support/temp_dir.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {

// ---------------------------------------------------------------------------------------------
// Strict reader

struct Refusal {
  std::string input;
  std::string message;
};

TEST(ParseJsonStrict, RefusesWithDescriptionLineAndColumn) {
  const std::vector<Refusal> cases = {
      // What the service core quotes for an empty body and an HTML page.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"<html><body>Bad gateway</body></html>", "expected value at line 1 column 1"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\": \"cut", "EOF while parsing a string at line 1 column 10"},
      {"tr", "EOF while parsing a value at line 1 column 2"},
      // Byte-order mark: nlohmann would skip it.
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      // Anything but white space after the value.
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"a\":1}\n}", "trailing characters at line 2 column 1"},
      {"null x", "trailing characters at line 1 column 6"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"12x", "trailing characters at line 1 column 3"},
      {"\"a\" \"b\"", "trailing characters at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      // Duplicate keys, also nested; nlohmann would keep the last.
      {"{\"x\":1,\"x\":2}", "duplicate field `x` at line 1 column 10"},
      {"{\"a\": {\n  \"b\": 1, \"b\": 2}}", "duplicate field `b` at line 2 column 13"},
      // Structure.
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"tru x", "expected ident at line 1 column 4"},
      // Lexical faults.
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"\xFF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto sorted = parse_json_strict(c.input);
    ASSERT_FALSE(sorted) << c.input;
    EXPECT_EQ(sorted.error(), c.message) << c.input;
    auto ordered = parse_json_strict_ordered(c.input);
    ASSERT_FALSE(ordered) << c.input;
    EXPECT_EQ(ordered.error(), c.message) << c.input;
  }
}

TEST(ParseJsonStrict, AcceptsWhiteSpaceAroundTheValue) {
  for (std::string text : {" \t\r\n{\"a\": [1, 2.5, \"x\", null, true]} \r\n\t", "null", "0",
                           "\"\"", "[]", "-0", "{}\n\n"}) {
    EXPECT_TRUE(parse_json_strict(text)) << text;
    EXPECT_TRUE(parse_json_strict_ordered(text)) << text;
  }
}

TEST(ParseJsonStrict, OrderedKeepsFieldOrderAndSortedSorts) {
  const std::string text = R"({"b": 1, "a": {"d": 2, "c": 3}})";
  EXPECT_EQ(parse_json_strict_ordered(text)->dump(), R"({"b":1,"a":{"d":2,"c":3}})");
  EXPECT_EQ(parse_json_strict(text)->dump(), R"({"a":{"c":3,"d":2},"b":1})");
}

TEST(ParseJsonStrict, DuplicateKeysInLargeObjectsAreFound) {
  // Past the linear search the reader switches to a set; both must see the repeat.
  // Keys read before the switch, right after it and last are all checked, in both kinds.
  for (const char* repeated : {"k3", "k16", "k20", "k39"}) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"" + std::string(repeated) + "\":0}";
    const std::string want = "duplicate field `" + std::string(repeated) + "` at line 1 column";
    auto ordered = parse_json_strict_ordered(text);
    ASSERT_FALSE(ordered) << repeated;
    EXPECT_TRUE(ordered.error().starts_with(want)) << ordered.error();
    auto sorted = parse_json_strict(text);
    ASSERT_FALSE(sorted) << repeated;
    EXPECT_TRUE(sorted.error().starts_with(want)) << sorted.error();
  }
  // The same key in sibling objects is no repeat.
  EXPECT_TRUE(parse_json_strict_ordered(R"([{"a":1},{"a":2}])"));
}

TEST(ParseJsonStrict, NestingIsLimitedRatherThanExhaustingTheStack) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json_strict(ok));
  const std::string deep(100000, '[');
  auto r = parse_json_strict(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 129");
}

TEST(ParseJsonStrict, NumberKinds) {
  auto v = parse_json_strict(R"([1, -1, 1.0, 1e3, 18446744073709551615, 18446744073709551616])");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_integer());
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_float());
  EXPECT_TRUE((*v)[4].is_number_unsigned());
  EXPECT_TRUE((*v)[5].is_number_float());
}

// ---------------------------------------------------------------------------------------------
// Integer widths

TEST(JsonIntegerWidths, RangesAndForms) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint8_t> u8;
    std::optional<std::int64_t> i64;
  };
  const std::vector<Case> cases = {
      {"0", 0, 0, 0, 0},
      {"255", 255, 255, 255, 255},
      {"256", 256, 256, {}, 256},
      {"4294967295", 4294967295u, 4294967295u, {}, 4294967295},
      {"4294967296", 4294967296u, {}, {}, 4294967296},
      {"9223372036854775807", 9223372036854775807u, {}, {}, 9223372036854775807},
      {"9223372036854775808", 9223372036854775808u, {}, {}, {}},
      {"18446744073709551615", 18446744073709551615u, {}, {}, {}},
      {"18446744073709551616", {}, {}, {}, {}},
      {"-1", {}, {}, {}, -1},
      {"-9223372036854775808", {}, {}, {}, std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", {}, {}, {}, {}},
      {"42.0", {}, {}, {}, {}},
      {"4e1", {}, {}, {}, {}},
      {"\"42\"", {}, {}, {}, {}},
      {"null", {}, {}, {}, {}},
      {"true", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_json_strict(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(json_u64(*v), c.u64) << c.text;
    EXPECT_EQ(json_u32(*v), c.u32) << c.text;
    EXPECT_EQ(json_u8(*v), c.u8) << c.text;
    EXPECT_EQ(json_i64(*v), c.i64) << c.text;
    auto o = parse_json_strict_ordered(c.text);
    EXPECT_EQ(json_u64(*o), c.u64) << c.text;
    EXPECT_EQ(json_i64(*o), c.i64) << c.text;
  }
  // Values built in code are signed integers even when not negative.
  EXPECT_EQ(json_u32(Json(7)), 7u);
}

TEST(JsonFaultTexts, NameWhatWasFoundAndExpected) {
  EXPECT_EQ(json_invalid_type(Json("400"), "u64"), "invalid type: string \"400\", expected u64");
  EXPECT_EQ(json_invalid_type(Json(nullptr), "struct Settings"),
            "invalid type: null, expected struct Settings");
  EXPECT_EQ(json_invalid_type(Json(400.0), "u64"),
            "invalid type: floating point `400.0`, expected u64");
  EXPECT_EQ(json_invalid_type(Json(-1), "u64"), "invalid type: integer `-1`, expected u64");
  EXPECT_EQ(json_invalid_type(Json(true), "a string"),
            "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(json_invalid_type(Json::array(), "struct Index"),
            "invalid type: sequence, expected struct Index");
  EXPECT_EQ(json_invalid_type(OrderedJson::object(), "a string"),
            "invalid type: map, expected a string");
  EXPECT_EQ(json_missing_field("id"), "missing field `id`");
  EXPECT_EQ(json_invalid_length(18, "struct Settings with 17 elements"),
            "invalid length 18, expected struct Settings with 17 elements");
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(ToPrettyJson, RecordLayout) {
  OrderedJson record;
  record["lang"] = "ru";
  record["speed"] = 1.0;
  record["maxChunkLen"] = 350;
  record["skip"] = OrderedJson{{"urls", true}, {"quotes", false}};
  record["artifactOptIn"] = OrderedJson::array();
  record["tags"] = OrderedJson::array({"a", "b"});
  record["user"] = OrderedJson(Json{{"zeta", 1}, {"alpha", OrderedJson::object()}});
  record["remoteId"] = nullptr;
  EXPECT_EQ(to_pretty_json(record),
            "{\n"
            "  \"lang\": \"ru\",\n"
            "  \"speed\": 1.0,\n"
            "  \"maxChunkLen\": 350,\n"
            "  \"skip\": {\n"
            "    \"urls\": true,\n"
            "    \"quotes\": false\n"
            "  },\n"
            "  \"artifactOptIn\": [],\n"
            "  \"tags\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"user\": {\n"
            "    \"alpha\": {},\n"
            "    \"zeta\": 1\n"
            "  },\n"
            "  \"remoteId\": null\n"
            "}");
  EXPECT_EQ(to_compact_json(record),
            R"({"lang":"ru","speed":1.0,"maxChunkLen":350,"skip":{"urls":true,"quotes":false},)"
            R"("artifactOptIn":[],"tags":["a","b"],"user":{"alpha":{},"zeta":1},"remoteId":null})");
  EXPECT_EQ(to_pretty_json(Json::object()), "{}");
  EXPECT_EQ(to_pretty_json(Json::array()), "[]");
  EXPECT_EQ(to_pretty_json(Json("x")), "\"x\"");
}

TEST(ToPrettyJson, EscapesOnlyWhatJsonRequires) {
  const std::string text = std::string("q\" b\\ /\b\f\n\r\t\x01\x1f\x7f ") + "Зельт €𝄞";
  EXPECT_EQ(to_compact_json(Json(text)),
            "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f Зельт €𝄞\"");
  // Keys take the same escapes.
  EXPECT_EQ(to_compact_json(Json{{"a\"\n", 1}}), "{\"a\\\"\\n\":1}");
}

TEST(ToPrettyJson, InvalidUtf8IsReplacedNotThrown) {
  const std::string bad =
      "a\xFF"
      "b\xC3"
      "c\xED\xA0\x80"
      "d";
  EXPECT_EQ(to_compact_json(Json(bad)),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "d\"");
}

TEST(ToPrettyJson, FloatsShortestWithFractionOrExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {12.34, "12.34"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1.25e300, "1.25e300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    const std::string text = to_compact_json(Json(c.value));
    EXPECT_EQ(text, c.text) << c.value;
    if (std::isfinite(c.value)) {
      auto back = parse_json_strict(text);
      ASSERT_TRUE(back) << text;
      EXPECT_TRUE(back->is_number_float()) << text;
      EXPECT_EQ(back->get<double>(), c.value) << text;
    }
  }
}

TEST(ToPrettyJson, ReadsBackToAnEqualValue) {
  const std::string text =
      R"({"b":[1,-2,3.5,"x\u0001",null,{"z":true,"a":{}}],"a":18446744073709551615})";
  auto v = parse_json_strict_ordered(text);
  ASSERT_TRUE(v);
  auto back = parse_json_strict_ordered(to_pretty_json(*v));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *v);
  EXPECT_EQ(to_compact_json(*back), to_compact_json(*v));
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(WithJsonTmpExtension, ReplacesOrAppendsTheExtension) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"settings.json", "settings.json.tmp"},
      {"a.b.json", "a.b.json.tmp"},
      {"state", "state.json.tmp"},
      {"/data/docs/7/l123abc.json", "/data/docs/7/l123abc.json.tmp"},
      {"dir.d/index-0.json", "dir.d/index-0.json.tmp"},
      {"dir.d/name", "dir.d/name.json.tmp"},
      {".hidden", ".hidden.json.tmp"},
      {"archive.tar.gz", "archive.tar.json.tmp"},
      {"trailing.", "trailing.json.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_json_tmp_extension(c.in).string(), c.out) << c.in;
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(WriteJsonFile, CreatesPrivateFoldersAndFile) {
  test::TempDir dir;
  const auto target = dir.path() / "a" / "b" / "settings.json";
  OrderedJson v;
  v["lang"] = "en";
  v["speed"] = 1.5;
  ASSERT_TRUE(write_json_file(target, v));
  EXPECT_EQ(dir.read("a/b/settings.json"), "{\n  \"lang\": \"en\",\n  \"speed\": 1.5\n}");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a/b/settings.json.tmp"));
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "a" / "b"), 0700u);
}

TEST(WriteJsonFile, ReplacesTargetAndReusesStaleTemporary) {
  test::TempDir dir;
  dir.write("session.json", "{\"token\": \"old\"}");
  // A temporary file from an interrupted write never replaces the target on its own, and is
  // replaced by the next write.
  dir.write("session.json.tmp", "{\"token\": \"half-writ");
  ::chmod((dir.path() / "session.json.tmp").c_str(), 0644);
  ASSERT_TRUE(write_json_file(dir.path() / "session.json", Json{{"token", "new"}}));
  EXPECT_EQ(dir.read("session.json"), "{\n  \"token\": \"new\"\n}");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "session.json.tmp"));
  EXPECT_EQ(mode_of(dir.path() / "session.json"), 0600u);
}

// Whatever stands at the temporary name is replaced, never written through: a link there would
// carry the bytes out of the folder, and the target would become a link.
TEST(WriteJsonFile, NeverWritesThroughALinkAtTheTemporaryName) {
  test::TempDir dir, outside;
  const auto victim = outside.write("victim", "theirs");
  const auto victim_mode = mode_of(victim);
  for (const char* name : {"settings.json", "index-0.json"}) {
    const auto target = dir.path() / name;
    std::filesystem::create_symlink(victim, with_json_tmp_extension(target));
    ASSERT_TRUE(write_json_file(target, Json{{"theme", "dark"}})) << name;
    EXPECT_EQ(dir.read(name), "{\n  \"theme\": \"dark\"\n}");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target))) << name;
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(with_json_tmp_extension(target))));
  }
  EXPECT_EQ(outside.read("victim"), "theirs");
  EXPECT_EQ(mode_of(victim), victim_mode);
}

TEST(WriteJsonFile, FailureLeavesTargetAsItWas) {
  test::TempDir dir;
  dir.write("index-0.json", "{}");
  // The temporary path is taken by a folder, so it cannot be created.
  std::filesystem::create_directory(dir.path() / "index-0.json.tmp");
  auto r = write_json_file(dir.path() / "index-0.json", Json{{"docs", Json::array()}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("cannot create ")) << r.error();
  EXPECT_EQ(dir.read("index-0.json"), "{}");

  EXPECT_FALSE(write_json_file(dir.path() / "..", Json::object()));
}

TEST(WriteJsonFile, ConcurrentWritersOfOneFileNeverInterleave) {
  test::TempDir dir;
  const auto target = dir.path() / "index-1.json";
  constexpr int kWriters = 6;
  constexpr int kRounds = 20;
  // Each writer's value is large enough that unsynchronised writes into one temporary file
  // would overlap.
  std::vector<std::string> expected;
  std::vector<OrderedJson> values;
  for (int w = 0; w < kWriters; ++w) {
    OrderedJson v;
    v["writer"] = w;
    v["docs"] = OrderedJson::array();
    for (int i = 0; i < 2000; ++i) v["docs"].push_back(std::string(16, static_cast<char>('a' + w)));
    expected.push_back(to_pretty_json(v));
    values.push_back(std::move(v));
  }

  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = dir.read("index-1.json");
      if (text.empty()) continue;  // not written yet
      bool known = false;
      for (const auto& e : expected) known = known || text == e;
      if (!known) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(write_json_file(target, values[w]));
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();

  EXPECT_EQ(bad_reads, 0);
  const std::string final_text = dir.read("index-1.json");
  bool known = false;
  for (const auto& e : expected) known = known || final_text == e;
  EXPECT_TRUE(known);
  EXPECT_FALSE(std::filesystem::exists(with_json_tmp_extension(target)));
}

// A JSON string spelled one character at a time: U+FFFD for each byte that starts no valid
// sequence, escapes only where JSON needs them.
std::string quoted_by_characters(std::string_view s) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(s, pos);
    if (c == kReplacementChar && s.substr(start, pos - start) != "\uFFFD") {
      out += "\uFFFD";
      pos = start + 1;
      continue;
    }
    const char* escape = c == U'"'    ? "\\\""
                         : c == U'\\' ? "\\\\"
                         : c == U'\b' ? "\\b"
                         : c == U'\f' ? "\\f"
                         : c == U'\n' ? "\\n"
                         : c == U'\r' ? "\\r"
                         : c == U'\t' ? "\\t"
                                      : nullptr;
    char code[8];
    if (escape == nullptr && c < 0x20) {
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
      escape = code;
    }
    if (escape != nullptr) {
      out += escape;
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  return out + "\"";
}

TEST(ToPrettyJson, StringsMatchSpellingOneCharacterAtATime) {
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = test::random_text(rng, rng() % 40);
    std::string quoted;
    append_json_string(quoted, text);
    ASSERT_EQ(quoted, quoted_by_characters(text)) << text;
  }
}

TEST(WriteJsonFile, TextWrittenInPiecesLandsWhole) {
  test::TempDir dir;
  const auto target = dir.path() / "l1.json";
  std::string expected;
  auto written = write_json_file_with(target, [&](JsonTextSink& sink) {
    // Several blocks' worth, spilled after each record.
    for (int i = 0; i < 20000; ++i) {
      const std::string record = "[" + std::to_string(i) + ",\"" + std::string(i % 13, 'x') + "\"]";
      sink.text += record;
      expected += record;
      spill_json_text(sink);
    }
  });
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(dir.read("l1.json"), expected);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteJsonFile, ProducerThatThrowsLeavesTargetAndNoTemporary) {
  test::TempDir dir;
  dir.write("l1.json", "{}");
  EXPECT_THROW(write_json_file_with(dir.path() / "l1.json",
                                    [](JsonTextSink& sink) {
                                      sink.text.assign(1 << 17, 'x');
                                      spill_json_text(sink);
                                      throw std::runtime_error("out of memory");
                                    }),
               std::runtime_error);
  EXPECT_EQ(dir.read("l1.json"), "{}");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "l1.json.tmp"));
}

}  // namespace
}  // namespace zelt
