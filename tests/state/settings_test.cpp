#include "state/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

Settings defaults_with(void (*edit)(Settings&)) {
  Settings s = Settings::defaults();
  edit(s);
  return s;
}

TEST(Settings, DefaultsHoldTheSeventeenKeysInOrder) {
  const Settings d = Settings::defaults();
  EXPECT_EQ(d.server_url, "http://127.0.0.1:8787");
  EXPECT_EQ(d.skip, (SkipConfig{true, true, true, false, true, true, true, true}));
  const OrderedJson j = settings_to_json(d);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"lang", "voice", "role", "speed", "volume", "audioFormat",
                                      "audioFormatMigrated", "maxChunkLen", "serverUrl",
                                      "autoUpdateWebui", "skip", "voiceLang", "showOmitted",
                                      "artifactOptIn", "ttsOnImport", "headingDelay", "theme"}));
}

struct ReadCase {
  const char* text;
  Settings expected;
};

TEST(Settings, ReadsPartialObjectsOverTheDefaults) {
  const ReadCase cases[] = {
      {"{}", Settings::defaults()},
      {" \r\n\t{}\n ", Settings::defaults()},
      {R"({"skip": {"quotes": true}})", defaults_with([](Settings& s) { s.skip.quotes = true; })},
      {R"({"theme": "dark", "unknown": {"deep": [1, {"x": null}]}})",
       defaults_with([](Settings& s) { s.theme = "dark"; })},
      {R"({"speed": 2})", defaults_with([](Settings& s) { s.speed = 2.0; })},
      {R"({"volume": 0.25, "headingDelay": 1e0})", defaults_with([](Settings& s) {
         s.volume = 0.25;
         s.heading_delay = 1.0;
       })},
      {R"({"maxChunkLen": 18446744073709551615})",
       defaults_with([](Settings& s) { s.max_chunk_len = 18446744073709551615ull; })},
      {R"({"artifactOptIn": ["a", "b"], "role": ""})", defaults_with([](Settings& s) {
         s.artifact_opt_in = {"a", "b"};
         s.role = "";
       })},
      {R"(["en", "alexander"])", defaults_with([](Settings& s) { s.lang = "en"; })},
      {R"({"skip": [false]})", defaults_with([](Settings& s) { s.skip.urls = false; })},
  };
  for (const auto& c : cases) {
    auto got = read_settings(std::string_view(c.text));
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.text;
  }
}

TEST(Settings, AnyFaultFailsTheWholeReading) {
  const std::string eighteen = "[" + [] {
    std::string s;
    for (int i = 0; i < 18; ++i) s += std::string(i ? "," : "") + "\"x\"";
    return s;
  }() + "]";
  const std::string faults[] = {
      R"({"maxChunkLen": 400.0})",
      R"({"maxChunkLen": 4e2})",
      R"({"maxChunkLen": -1})",
      R"({"maxChunkLen": "400"})",
      R"({"maxChunkLen": 18446744073709551616})",
      R"({"skip": null})",
      R"({"voice": null})",
      R"({"artifactOptIn": ["a", 1]})",
      R"({"skip": {"quotes": 1}})",
      R"({"skip": [true, true, true, true, true, true, true, true, true]})",
      R"({"speed": "1"})",
      R"({"theme": "dark", "theme": "light"})",
      "\xEF\xBB\xBF{}",
      R"({} x)",
      R"({"lang": "en")",
      "",
      "null",
      "\"ru\"",
      "3",
      eighteen,
  };
  for (const auto& text : faults) {
    EXPECT_FALSE(read_settings(text)) << text;
  }
}

TEST(Settings, FaultsNameTheExpectedRecord) {
  auto top = read_settings(std::string_view("null"));
  ASSERT_FALSE(top);
  EXPECT_NE(top.error().find("struct Settings"), std::string::npos) << top.error();
  auto nested = read_settings(std::string_view(R"({"skip": 5})"));
  ASSERT_FALSE(nested);
  EXPECT_NE(nested.error().find("struct SkipConfig"), std::string::npos) << nested.error();
}

TEST(Settings, ReadsAParsedValueWithTheSameRules) {
  Json v = Json::parse(R"({"lang": "en", "skip": {"headers": false}})");
  auto got = read_settings(v);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->lang, "en");
  EXPECT_FALSE(got->skip.headers);
  EXPECT_FALSE(read_settings(Json::parse(R"({"ttsOnImport": 0})")));
}

TEST(Settings, SavedDefaultsFileHasTwentyEightLines) {
  test::TempDir dir;
  save_settings(dir.path() / "settings.json", Settings::defaults());
  const std::string text = dir.read("settings.json");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 28) << text;
  EXPECT_NE(text.back(), '\n');
  for (const char* line : {"\n  \"speed\": 1.0,\n", "\n  \"volume\": 1.0,\n",
                           "\n  \"maxChunkLen\": 350,\n", "\n  \"headingDelay\": 0.5,\n",
                           "\n  \"artifactOptIn\": [],\n", "\n    \"quotes\": false,\n",
                           "\n    \"headers\": true\n  },\n", "\n  \"theme\": \"system\"\n}"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json.tmp"));
}

TEST(Settings, SavedFileReadsBackAndDropsUnknownKeys) {
  test::TempDir dir;
  auto read = read_settings(std::string_view(R"({"theme": "dark", "extra": 1})"));
  ASSERT_TRUE(read);
  Settings s = *read;
  s.artifact_opt_in = {"ё-rule", "b"};
  s.speed = 1.25;
  s.server_url = "https://example.test/";
  save_settings(dir.path() / "settings.json", s);
  const std::string text = dir.read("settings.json");
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_NE(text.find("\"artifactOptIn\": [\n    \"ё-rule\",\n    \"b\"\n  ],"), std::string::npos)
      << text;
  auto back = read_settings(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(Settings, CompactFormHasNoWhiteSpace) {
  const std::string compact = serialize_settings(Settings::defaults());
  EXPECT_TRUE(
      compact.starts_with(R"({"lang":"ru","voice":"alexander","role":"neutral","speed":1.0)"))
      << compact;
  EXPECT_NE(compact.find(R"("skip":{"urls":true,"emails":true,"code":true,"quotes":false,)"),
            std::string::npos);
  EXPECT_TRUE(compact.ends_with(R"("headingDelay":0.5,"theme":"system"})")) << compact;
}

}  // namespace
}  // namespace zelt
