#include "artifacts/artifact.hpp"

#include <gtest/gtest.h>

#include "artifacts/artifact_store.hpp"
#include "support/command_state.hpp"

namespace zelt {
namespace {

TEST(ReadArtifactSet, DefaultsUnknownKeysAndForms) {
  auto set = parse_artifact_set(R"( {"rev":"7","extra":[1],"artifacts":[{}, {"slug":"te",
    "name_i18n":{"ru":"т.е.","en":"i.e."},"visible":1,"priority":-3,"other":null},
    ["arr","Arr",{},"d",{},"p","r","optin",2]]} )");
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(set->rev, "7");
  ASSERT_EQ(set->artifacts.size(), 3u);
  EXPECT_EQ(set->artifacts[0], Artifact{});
  EXPECT_EQ(set->artifacts[1].slug, "te");
  EXPECT_EQ(set->artifacts[1].name_i18n, (I18nTexts{{"en", "i.e."}, {"ru", "т.е."}}));
  EXPECT_EQ(set->artifacts[1].visible, 1);
  EXPECT_EQ(set->artifacts[1].priority, -3);
  EXPECT_EQ(set->artifacts[2].kind, "optin");
  EXPECT_EQ(set->artifacts[2].visible, 2);
  EXPECT_EQ(set->artifacts[2].lang, "");

  auto empty = parse_artifact_set("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, ArtifactSet{});
  auto strings_kept = parse_artifact_set(R"({"artifacts":[{"lang":" RU ","tts":"Yandex"}]})");
  ASSERT_TRUE(strings_kept.has_value());
  EXPECT_EQ(strings_kept->artifacts[0].lang, " RU ");
}

TEST(ReadArtifactSet, InATextMapTheLaterOfTwoEqualKeysWins) {
  auto set = parse_artifact_set(R"({"artifacts":[{"name_i18n":{"ru":"a","en":"e","ru":"b"}},
    ["s","n",{},"d",{"en":"1","en":"2"}]]})");
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(set->artifacts[0].name_i18n, (I18nTexts{{"en", "e"}, {"ru", "b"}}));
  EXPECT_EQ(set->artifacts[1].description_i18n, (I18nTexts{{"en", "2"}}));
  // Anywhere else a repeated key is the strict reader's fault, also beside a repeated map key.
  const char* refused[] = {
      R"({"artifacts":[{"name_i18n":{"ru":"a","ru":"b"},"slug":"x","slug":"y"}]})",
      R"({"artifacts":[{"name_i18n":{"ru":"a","ru":"b"}}],"rev":"1","rev":"2"})",
      R"({"artifacts":[{"name_i18n":{"ru":"a","ru":"b"}}]} x)",
      R"({"artifacts":[{"name":{"ru":"a","ru":"b"}}]})",
  };
  for (const char* text : refused) {
    auto r = parse_artifact_set(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_TRUE(r.error().starts_with("duplicate field `")) << r.error();
  }
}

TEST(ReadArtifactSet, WrongTypesMakeTheWholeDocumentUnreadable) {
  const char* cases[] = {
      R"({"artifacts":[{"priority":2.0}]})",
      R"({"artifacts":[{"priority":1e3}]})",
      R"({"artifacts":[{"visible":null}]})",
      R"({"artifacts":[{"visible":true}]})",
      R"({"artifacts":[{"visible":9223372036854775808}]})",
      R"({"artifacts":[{"slug":5}]})",
      R"({"artifacts":[{"name_i18n":{"ru":1}}]})",
      R"({"artifacts":[{"name_i18n":["ru"]}]})",
      R"({"artifacts":{}})",
      R"({"rev":7})",
      R"({"rev":null})",
      R"({"rev":"1","rev":"2"})",
      R"({"artifacts":[{"slug":"a","slug":"b"}]})",
      R"({"rev":"1"} x)",
      R"(["1",[],3])",
      R"("rev")",
      "",
  };
  for (const char* text : cases) {
    auto set = parse_artifact_set(text);
    EXPECT_FALSE(set.has_value()) << text;
    if (!set) {
      EXPECT_FALSE(set.error().empty());
    }
  }
  EXPECT_EQ(parse_artifact_set(R"({"artifacts":[{},{"visible":true}]})").error(),
            "artifacts[1].visible: invalid type: boolean `true`, expected i64");
}

TEST(ArtifactSetJson, StoredFormHasEveryKeyInOrder) {
  Artifact a;
  a.slug = "te";
  a.name_i18n = {{"ru", "р"}, {"en", "e"}};
  a.visible = 1;
  const std::string want = R"({
  "rev": "3",
  "artifacts": [
    {
      "slug": "te",
      "name": "",
      "name_i18n": {
        "en": "e",
        "ru": "р"
      },
      "description": "",
      "description_i18n": {},
      "pattern": "",
      "replacement": "",
      "kind": "",
      "visible": 1,
      "lang": "",
      "tts": "",
      "priority": 0
    }
  ]
})";
  const ArtifactSet set{"3", {a}};
  EXPECT_EQ(to_pretty_json(artifact_set_to_json(set)), want);
  EXPECT_EQ(*parse_artifact_set(want), set);
}

TEST(LoadArtifactSet, ReadsTheFileOncePerRun) {
  test::CommandState s;
  s.dir.write("artifacts.json", R"({"rev":"5","artifacts":[{"slug":"a"}]})");
  const ArtifactSet first = load_artifact_set(*s.state);
  EXPECT_EQ(first.rev, "5");
  ASSERT_EQ(first.artifacts.size(), 1u);
  s.dir.write("artifacts.json", R"({"rev":"6"})");
  EXPECT_EQ(load_artifact_set(*s.state), first);
}

TEST(LoadArtifactSet, AMissingOrUnreadableFileGivesTheEmptySet) {
  const char* files[] = {nullptr, "", "{\"rev\":\"5\",\"artifacts\":[{\"visible\":null}]}",
                         "\xEF\xBB\xBF{}", "{\"rev\":\"5\"}{}"};
  for (const char* file : files) {
    test::CommandState s;
    if (file) s.dir.write("artifacts.json", file);
    EXPECT_EQ(load_artifact_set(*s.state), ArtifactSet{}) << (file ? file : "missing");
    EXPECT_TRUE(s.state->artifact_cache.lock()->loaded);
  }
}

}  // namespace
}  // namespace zelt
