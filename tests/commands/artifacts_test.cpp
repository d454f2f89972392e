/*
 * Tests artifacts_sync and artifacts_list against a scripted FakeService, a running dev service
 * and an unreachable address. The checks cover the sync reply (count, rev, updated, error), the
 * contents of artifacts.json afterwards, the loaded set and the compiled speech rules. A sync
 * replaces the stored set only when the served revision differs and the write succeeds. A failed
 * request or write keeps the file and the earlier revision and reports the error in the reply. One
 * test runs syncs, settings changes, rule compiling and listing at the same time to check that
 * they stay consistent.
 */
#include "commands/artifacts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "artifacts/artifact_store.hpp"
#include "artifacts/speech_rules.hpp"
#include "support/command_state.hpp"
#include "support/dev_service.hpp"
#include "support/fake_service.hpp"

namespace zelt {
namespace {

// Two artifacts under revision "7", so count is 2 whenever this stored set is kept.
constexpr const char* kStored7 =
    R"({"rev":"7","artifacts":[{"slug":"a","pattern":"a"},{"slug":"b","pattern":"b"}]})";

class ArtifactsSync : public ::testing::Test {
 protected:
  ArtifactsSync() { s.state->inner.lock()->settings.server_url = service.url(); }

  // On an error reply it records a failure and parses "null", so the test goes on with a null Json
  // instead of throwing.
  Json sync() {
    auto reply = s.call("artifacts_sync");
    EXPECT_TRUE(reply.has_value());
    return Json::parse(reply.value_or("null"));
  }
  std::string stored_file() { return s.dir.read("artifacts.json"); }

  test::FakeService service;
  test::CommandState s;
};

TEST_F(ArtifactsSync, OutcomesByStoredRevisionAndReply) {
  struct Case {
    const char* what;
    const char* stored;  // artifacts.json at start; null: none
    test::FakeReply reply;
    const char* want;                 // the command's reply
    std::optional<std::string> file;  // artifacts.json afterwards, as a set; none: unchanged
  };
  // An empty reply counts as revision "", so it replaces 7 but leaves a missing file alone; the
  // same revision keeps the stored count of 2 whatever is served; every error keeps the stored rev
  // and count and reports the message, with a path for nested type errors.
  const Case cases[] = {
      {"empty reply, nothing stored", nullptr, test::FakeReply::json("{}"),
       R"({"count":0,"rev":"","updated":false})", std::nullopt},
      {"empty reply replaces revision 7", kStored7, test::FakeReply::json("{}"),
       R"({"count":0,"rev":"","updated":true})", R"({"rev":"","artifacts":[]})"},
      {"same revision, other artifacts", kStored7,
       test::FakeReply::json(R"({"rev":"7","artifacts":[{"slug":"z"}]})"),
       R"({"count":2,"rev":"7","updated":false})", std::nullopt},
      {"new revision", kStored7,
       test::FakeReply::json(R"({"rev":"8","artifacts":[{"slug":"z","priority":3}]})"),
       R"({"count":1,"rev":"8","updated":true})",
       R"({"rev":"8","artifacts":[{"slug":"z","priority":3}]})"},
      {"new revision, nothing stored", nullptr,
       test::FakeReply::json(R"({"rev":"1","artifacts":[{"slug":"z"},{}]})"),
       R"({"count":2,"rev":"1","updated":true})", R"({"rev":"1","artifacts":[{"slug":"z"},{}]})"},
      {"service error", kStored7, test::FakeReply::error(500, "boom"),
       R"({"count":2,"error":"boom","rev":"7","updated":false})", std::nullopt},
      {"status without an error member", kStored7, test::FakeReply::json("", 503),
       R"({"count":2,"error":"http_503","rev":"7","updated":false})", std::nullopt},
      {"not JSON", kStored7, test::FakeReply::json("<html>"),
       R"({"count":2,"error":"expected value at line 1 column 1","rev":"7","updated":false})",
       std::nullopt},
      {"wrong type inside", kStored7,
       test::FakeReply::json(R"({"rev":"8","artifacts":[{"visible":null}]})"),
       R"({"count":2,"error":"artifacts[0].visible: invalid type: null, expected i64","rev":"7","updated":false})",
       std::nullopt},
      {"rev twice", nullptr, test::FakeReply::json(R"({"rev":"8","rev":"9"})"),
       R"({"count":0,"error":"duplicate field `rev` at line 1 column 16","rev":"","updated":false})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state per case keeps the stored file and caches from carrying over, while the
    // fixture's service is shared and rescripted for each case.
    test::CommandState fresh;
    fresh.state->inner.lock()->settings.server_url = service.url();
    if (c.stored) fresh.dir.write("artifacts.json", c.stored);
    service.on("artifacts", c.reply);
    auto reply = fresh.call("artifacts_sync");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(Json::parse(*reply), Json::parse(c.want));
    const std::string file = fresh.dir.read("artifacts.json");
    if (c.file) {
      // Compared as parsed sets, because the written text may be formatted differently; the set
      // loaded into the state has to match too.
      EXPECT_EQ(*parse_artifact_set(file), *parse_artifact_set(*c.file));
      EXPECT_EQ(load_artifact_set(*fresh.state), *parse_artifact_set(*c.file));
    } else {
      // Unchanged means exactly the text written at the start, or empty when nothing was stored.
      EXPECT_EQ(file, c.stored ? c.stored : "");
    }
  }
}

TEST_F(ArtifactsSync, AsksWithoutTheSessionToken) {
  // A signed-in session must still not add its token to the artifacts request.
  switch_user_library(*s.state, "secret-token", Json{{"id", 3}});
  service.on("artifacts", test::FakeReply::json(R"({"rev":"1"})"));
  sync();
  const auto seen = service.requests_for("artifacts");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/api/index.php?r=artifacts");
  EXPECT_EQ(seen[0].authorization, std::nullopt);
}

TEST(ArtifactsSyncOffline, UnreachableServiceChangesNothing) {
  test::CommandState s;
  s.dir.write("artifacts.json", kStored7);
  // Nothing is expected to answer on port 1, so the request fails and the stored revision 7 with
  // its two artifacts is reported.
  s.state->inner.lock()->settings.server_url = "http://127.0.0.1:1";
  EXPECT_EQ(
      Json::parse(*s.call("artifacts_sync")),
      Json::parse(R"({"count":2,"error":"error sending request","rev":"7","updated":false})"));
  EXPECT_EQ(s.dir.read("artifacts.json"), kStored7);
}

TEST_F(ArtifactsSync, ANewSetEmptiesTheCompiledRules) {
  s.dir.write("artifacts.json", kStored7);
  // Compiling first fills the rule cache from the two stored artifacts.
  ASSERT_EQ(compile_speech_rules(*s.state).size(), 2u);
  service.on("artifacts", test::FakeReply::json(R"({"rev":"8","artifacts":[{"pattern":"c"}]})"));
  EXPECT_EQ(sync()["updated"], true);
  // An updated sync empties the compiled cache, so the next compile rebuilds from the new
  // one-artifact set.
  EXPECT_TRUE(s.state->artifact_cache.lock()->rules.empty());
  const auto rules = compile_speech_rules(*s.state);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].artifact.pattern, "c");
}

// A set that cannot be stored is not installed: the reply says so with the writer's error, and
// the next sync, finding the old revision, asks again.
TEST_F(ArtifactsSync, AFailedWriteKeepsTheFileAndTheSet) {
  s.dir.write("artifacts.json", kStored7);
  // A directory at the writer's temporary path makes the write fail.
  std::filesystem::create_directory(s.dir.path() / "artifacts.json.tmp");
  service.on("artifacts", test::FakeReply::json(R"({"rev":"8"})"));
  Json reply = sync();
  const std::string error = reply.value("error", "");
  // Matched by substring, because the writer's message contains more than the OS text.
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
  reply.erase("error");
  EXPECT_EQ(reply, Json::parse(R"({"count":2,"rev":"7","updated":false})"));
  EXPECT_EQ(stored_file(), kStored7);
  EXPECT_EQ(load_artifact_set(*s.state).rev, "7");
  // The rules still come from revision 7, so the failed set was never installed.
  EXPECT_EQ(compile_speech_rules(*s.state).size(), 2u);

  std::filesystem::remove(s.dir.path() / "artifacts.json.tmp");
  // With the obstacle removed, the same revision 8 is stored; count is 0 because the reply has no
  // artifacts.
  EXPECT_EQ(sync(), Json::parse(R"({"count":0,"rev":"8","updated":true})"));
  EXPECT_EQ(load_artifact_set(*s.state).rev, "8");
}

// Syncs that keep swapping the set, settings that keep changing the rules' key, and rewriting
// and listing, all at once (run under the tsan preset for data races).
TEST_F(ArtifactsSync, SyncSettingsAndRewritingAtOnce) {
  std::atomic<int> served{0};
  service.on("artifacts", [&](const test::FakeRequest&) {
    // Alternates between set a and set b on each request.
    const bool a = served++ % 2 == 0;
    return test::FakeReply::json(a ? R"({"rev":"a","artifacts":[{"pattern":"x","replacement":"A",
      "lang":"ru"},{"pattern":"A","replacement":"AA"}]})"
                                   : R"({"rev":"b","artifacts":[{"pattern":"x","replacement":"B",
      "lang":"ru","kind":"optin","slug":"b"}]})");
  });
  // The results that a whole set a or set b can give for "x"; any other result sets unexpected.
  const std::set<std::string> possible = {"x", "AA", "B"};
  std::atomic<bool> unexpected{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(s.call("artifacts_sync").has_value());
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 30; ++i) {
      const char* lang = i % 2 ? "en-US" : "ru-RU";
      // Alternating voiceLang changes the rules' key while set b's slug stays opted in.
      const std::string args = std::string(R"({"settings":{"voiceLang":")") + lang +
                               R"(","artifactOptIn":["b"],"serverUrl":")" + service.url() +
                               R"("}})";
      EXPECT_TRUE(s.call("set_settings", args).has_value());
    }
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const auto rules = compile_speech_rules(*s.state);
        if (!possible.contains(apply_speech_rules("x", rules))) unexpected = true;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(s.call("artifacts_list").has_value());
  });
  // All threads are joined before the checks, so the final state is settled.
  for (auto& th : threads) th.join();
  EXPECT_FALSE(unexpected);
  const ArtifactSet last = load_artifact_set(*s.state);
  // The file on disk and the set loaded in memory end up the same.
  EXPECT_EQ(*parse_artifact_set(stored_file()), last);
}

// Against the stand-in service, which serves the rule set kept in its data folder.
TEST(ArtifactsDevService, SyncListAndRewriteWithTheServedSet) {
  test::DevService service;
  // An empty base URL means the dev service did not start.
  ASSERT_FALSE(service.base_url().empty());
  test::CommandState s;
  {
    auto inner = s.state->inner.lock();
    inner->settings.server_url = service.base_url();
    // Set before the first sync, so the listing reflects this opt-in.
    inner->settings.artifact_opt_in = {"skip-parentheses"};
  }
  const auto sync = [&] { return Json::parse(*s.call("artifacts_sync")); };
  EXPECT_EQ(sync(), Json::parse(R"({"count":3,"rev":"1","updated":true})"));
  // A second sync of the same revision reports updated false and leaves the count at 3.
  EXPECT_EQ(sync(), Json::parse(R"({"count":3,"rev":"1","updated":false})"));

  const Json list = Json::parse(*s.call("artifacts_list"));
  ASSERT_EQ(list.size(), 3u);
  std::vector<std::pair<std::string, bool>> opted;
  // Entries keep the served order; only skip-parentheses is opted in.
  for (const auto& entry : list) opted.emplace_back(entry["slug"], entry["optedIn"]);
  EXPECT_EQ(opted, (std::vector<std::pair<std::string, bool>>{
                       {"ru-te", false}, {"skip-parentheses", true}, {"footnote-refs", false}}));
  EXPECT_EQ(list[2]["visible"], true);

  EXPECT_EQ(apply_speech_rules("Т.е. так (англ. thus) [12].", compile_speech_rules(*s.state)),
            "то есть так .");

  // The service's next revision replaces the set and the rules compiled from it.
  std::ofstream(service.data_dir() / "artifacts.json")
      << R"({"rev":"2","artifacts":[{"pattern":"так","replacement":"вот"}]})";
  EXPECT_EQ(sync(), Json::parse(R"({"count":1,"rev":"2","updated":true})"));
  EXPECT_EQ(apply_speech_rules("т.е. так", compile_speech_rules(*s.state)), "т.е. вот");
}

TEST(ArtifactsList, EntriesWithOptIns) {
  // With no artifacts.json the list is empty.
  EXPECT_EQ(*test::CommandState().call("artifacts_list"), "[]");
  test::CommandState s;
  s.dir.write("artifacts.json", R"({"rev":"1","artifacts":[
    {"slug":"te","name":"T","name_i18n":{"ru":"р","en":"e"},"pattern":"x","kind":"optin",
     "visible":2,"lang":"ru","tts":"yandex","priority":-1},
    {"slug":"plain"}, {"slug":"cut","visible":0}]})");
  s.state->inner.lock()->settings.artifact_opt_in = {"te", "plain"};
  auto reply = s.call("artifacts_list");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // Every field is listed in camelCase with defaults; visible is true only when nonzero (2 true, 0
  // or missing false), name_i18n keys come out sorted, and optedIn follows the settings whatever
  // the kind, so plain, with an empty kind, is opted in.
  EXPECT_EQ(*reply,
            R"([{"slug":"te","name":"T","nameI18n":{"en":"e","ru":"р"},"description":"",)"
            R"("descriptionI18n":{},"pattern":"x","replacement":"","kind":"optin","visible":true,)"
            R"("lang":"ru","tts":"yandex","priority":-1,"optedIn":true},)"
            R"({"slug":"plain","name":"","nameI18n":{},"description":"","descriptionI18n":{},)"
            R"("pattern":"","replacement":"","kind":"","visible":false,"lang":"","tts":"",)"
            R"("priority":0,"optedIn":true},)"
            R"({"slug":"cut","name":"","nameI18n":{},"description":"","descriptionI18n":{},)"
            R"("pattern":"","replacement":"","kind":"","visible":false,"lang":"","tts":"",)"
            R"("priority":0,"optedIn":false}])");
}

}  // namespace
}  // namespace zelt
