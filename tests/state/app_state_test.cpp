/*
 * Tests how AppState loads from and saves to a data directory. The tests cover first-start
 * defaults, the one-time audio format migration, damaged files moved aside as .bad, choosing the
 * per-user index file from the session, and the token kept sealed through a TokenProtector. Most
 * tests use a fake protector that seals reversibly, while some use one that always fails. A save
 * writes .tmp files and renames them into place, and the tests check that it skips files whose
 * text is unchanged, keeps the replaced index as .prev, and puts earlier files back when a later
 * rename fails. File identity is checked through inode numbers, since a rename puts a new file in
 * place.
 */
#include "state/app_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "state/library_names.hpp"
#include "support/temp_dir.hpp"
#include "support/token_protectors.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

// value() throws when the load reports failure, so a failed load ends the test with an error
// instead of yielding a null state.
std::shared_ptr<AppState> load_with_fake(const test::TempDir& dir) {
  return AppState::load(dir.path(), "0.5.0", std::make_shared<test::FakeTokenProtector>()).value();
}

// A parse failure is reported under the file's name, and an empty Json is returned so the
// comparison that follows fails instead of crashing.
Json read_json(const test::TempDir& dir, const char* name) {
  auto v = parse_json_strict(dir.read(name));
  EXPECT_TRUE(v) << name;
  return v ? *v : Json();
}

TEST(AppState, FirstStartInAnEmptyDirectory) {
  test::TempDir dir;
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->app_version, "0.5.0");
  EXPECT_EQ(state->api_client.timeout, api_client_config().timeout);
  EXPECT_EQ(state->download_client.timeout, download_client_config().timeout);
  EXPECT_EQ(state->api_client.user_agent, kUserAgent);

  // Migration runs even when there is no settings file, so the expected values are the defaults
  // with the audio format already switched and flagged as done.
  Settings expected = Settings::defaults();
  expected.audio_format = "oggopus";
  expected.audio_format_migrated = true;
  EXPECT_EQ(state->settings(), expected);
  auto on_disk = read_settings(dir.read("settings.json"));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(*on_disk, expected);

  EXPECT_EQ(state->session_token(), std::nullopt);
  EXPECT_EQ(state->user_id.load(), 0u);
  EXPECT_EQ(state->inner.lock()->index, Index{});
  // Load writes settings.json because of the migration, but session and index files only appear
  // once save is called.
  EXPECT_FALSE(fs::exists(dir.path() / "session.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "index-0.json"));
  {
    auto cache = state->artifact_cache.lock();
    EXPECT_FALSE(cache->loaded);
    EXPECT_EQ(cache->rules_key, "");
  }

  state->save();
  // The exact text is compared, so the two-space layout is fixed; a later test relies on this,
  // since a file in another layout is rewritten.
  EXPECT_EQ(dir.read("session.json"), "{\n  \"token\": null,\n  \"user\": null\n}");
  EXPECT_EQ(read_json(dir, "index-0.json"), Json::parse(R"({"categories": [], "docs": []})"));
  // Each file is written through a .tmp beside it, and none of these may be left once the save
  // returns.
  for (const char* tmp : {"settings.json.tmp", "session.json.tmp", "index-0.json.tmp"}) {
    EXPECT_FALSE(fs::exists(dir.path() / tmp)) << tmp;
  }
}

// An mp3 choice without the migrated flag becomes oggopus and is saved with the flag. Once the
// flag is set, the choice stays and the file keeps its exact text, even in a compact layout, so
// load writes nothing when no migration is needed.
TEST(AppState, AudioFormatMigrationRunsOnce) {
  test::TempDir dir;
  dir.write("settings.json", R"({"audioFormat": "mp3", "theme": "dark"})");
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->settings().audio_format, "oggopus");
  EXPECT_EQ(state->settings().theme, "dark");
  auto on_disk = read_settings(dir.read("settings.json"));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->audio_format, "oggopus");
  EXPECT_TRUE(on_disk->audio_format_migrated);

  test::TempDir chosen;
  const std::string text = R"({"audioFormat": "mp3", "audioFormatMigrated": true})";
  chosen.write("settings.json", text);
  auto kept = load_with_fake(chosen);
  EXPECT_EQ(kept->settings().audio_format, "mp3");
  EXPECT_EQ(chosen.read("settings.json"), text);
}

// Three rejected inputs are tried: a field of the wrong type, a repeated key, and bytes before the
// opening brace. Each one gives default settings (theme "system"), copies the original text to
// settings.json.bad, and writes a fresh file with the migration flag set.
TEST(AppState, DamagedSettingsGiveDefaultsAndAreKeptAside) {
  for (const std::string& bad : {std::string(R"({"speed": "fast", "theme": "dark"})"),
                                 std::string(R"({"theme": "dark", "theme": "light"})"),
                                 std::string("\xEF\xBB\xBF{\"theme\": \"dark\"}")}) {
    test::TempDir dir;
    dir.write("settings.json", bad);
    auto state = load_with_fake(dir);
    EXPECT_EQ(state->settings().theme, "system") << bad;
    EXPECT_EQ(dir.read("settings.json.bad"), bad);
    auto rewritten = read_settings(dir.read("settings.json"));
    ASSERT_TRUE(rewritten) << bad;
    EXPECT_TRUE(rewritten->audio_format_migrated);
  }
}

// Only a positive JSON integer id selects a user. A string, a float, zero, a negative number or
// null all give 0. Both index files are written, so the document that can be found shows which one
// was read. For id 0 the file is index-0.json and the docs folder is docs/0.
TEST(AppState, SessionUserSelectsTheIndexFile) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"({"id": 42})", 42}, {R"({"id": "42"})", 0}, {R"({"id": 42.0})", 0},
      {R"({"id": 0})", 0},   {R"({"id": -5})", 0},   {"null", 0},
  };
  for (const auto& [user, id] : cases) {
    test::TempDir dir;
    dir.write("session.json", std::string(R"({"token": null, "user": )") + user + "}");
    const std::string library = library_name(server_tag(kDefaultServerUrl), id);
    dir.write("index-" + library_name(server_tag(kDefaultServerUrl), 42) + ".json",
              R"({"docs": [{"id": "l42"}]})");
    dir.write("index-0.json", R"({"docs": [{"id": "l0"}]})");
    auto state = load_with_fake(dir);
    EXPECT_EQ(state->user_id.load(), id) << user;
    EXPECT_TRUE(state->find_doc_meta(id == 42 ? "l42" : "l0")) << user;
    EXPECT_EQ(state->docs_dir(), dir.path() / "docs" / library);
  }
}

// docs_dir is only computed; loading does not create the folder.
TEST(AppState, DocsDirIsNotCreated) {
  test::TempDir dir;
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->docs_dir(), dir.path() / "docs" / "0");
  EXPECT_FALSE(fs::exists(dir.path() / "docs"));
}

// A token can stand without a user, and the user id then stays 0. An empty token string is kept as
// an empty value, which is not the same as having no token.
TEST(AppState, TokenWithoutUserAndEmptyToken) {
  test::TempDir dir;
  dir.write("session.json", R"({"token": "t-1", "user": null})");
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->session_token(), "t-1");
  EXPECT_EQ(state->user_id.load(), 0u);

  test::TempDir empty;
  empty.write("session.json", R"({"token": ""})");
  EXPECT_EQ(load_with_fake(empty)->session_token(), std::optional<std::string>(""));
}

// Any invalid session file clears both the token and the user. The first case has a valid user id
// 9, yet 0 is read, because a token of the wrong type rejects the whole file, just as truncated
// JSON or text after the object does.
TEST(AppState, InvalidSessionFileSignsOut) {
  for (const char* text : {R"({"token": 5, "user": {"id": 9}})", "{", R"({"token": "a"} x)"}) {
    test::TempDir dir;
    dir.write("session.json", text);
    auto state = load_with_fake(dir);
    EXPECT_EQ(state->session_token(), std::nullopt) << text;
    EXPECT_EQ(state->user_id.load(), 0u) << text;
  }
}

// A stored token is an object holding the sealed form, and the fake unseals "fake:cba" to "abc".
// Save writes the same sealed object back unchanged.
TEST(AppState, TokenIsStoredProtectedAndReadBack) {
  test::TempDir dir;
  dir.write("session.json", R"({"token": {"sealed": "fake:cba"}, "user": {"id": 5}})");
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->session_token(), "abc");
  EXPECT_EQ(state->user_id.load(), 5u);
  state->save();
  EXPECT_EQ(read_json(dir, "session.json"),
            Json::parse(R"({"token": {"sealed": "fake:cba"}, "user": {"id": 5}})"));
}

// A plain string token is accepted, then the file is rewritten at load in sealed form, so the
// plain text no longer appears anywhere in it. A second load unseals it to the same token.
TEST(AppState, LegacyPlainTokenIsProtectedAtLoad) {
  test::TempDir dir;
  dir.write("session.json", R"({"token": "plain-secret", "user": {"id": 5, "email": "e"}})");
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->session_token(), "plain-secret");
  const std::string text = dir.read("session.json");
  EXPECT_EQ(text.find("plain-secret"), std::string::npos) << text;
  EXPECT_EQ(read_json(dir, "session.json")["token"],
            Json::parse(R"({"sealed": "fake:terces-nialp"})"));
  EXPECT_EQ(load_with_fake(dir)->session_token(), "plain-secret");
}

// If sealing fails, the plain token is removed from the file during load and kept only in memory,
// and every later save writes null.
TEST(AppState, WithoutKeyringTheTokenIsNeverWrittenInTheClear) {
  test::TempDir dir;
  dir.write("session.json", R"({"token": "plain-secret", "user": {"id": 5}})");
  auto state =
      AppState::load(dir.path(), "v", std::make_shared<test::FailingTokenProtector>()).value();
  // Dropped from the file at once; the session still works for this run.
  EXPECT_EQ(read_json(dir, "session.json"), Json::parse(R"({"token": null, "user": {"id": 5}})"));
  EXPECT_EQ(state->session_token(), "plain-secret");
  EXPECT_EQ(state->user_id.load(), 5u);
  state->save();
  EXPECT_EQ(read_json(dir, "session.json"), Json::parse(R"({"token": null, "user": {"id": 5}})"));
}

// A sealed form the protector cannot open reads as no token, but the user id is kept, and the
// result is the same with a protector that always fails.
TEST(AppState, TokenThatCannotBeUnprotectedReadsAsNone) {
  test::TempDir dir;
  dir.write("session.json", R"({"token": {"sealed": "other-machine"}, "user": {"id": 5}})");
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->session_token(), std::nullopt);
  EXPECT_EQ(state->user_id.load(), 5u);
  auto no_keyring =
      AppState::load(dir.path(), "v", std::make_shared<test::FailingTokenProtector>()).value();
  EXPECT_EQ(no_keyring->session_token(), std::nullopt);
}

// This differs from the plain-token case above. A sealed token that cannot be opened at start is
// not replaced by null on save, so a later load with a working protector gets the session back.
TEST(AppState, AKeyringOutOfReachAtStartKeepsTheSealedToken) {
  test::TempDir dir;
  const std::string sealed = test::FakeTokenProtector::sealed_form("session-token");
  dir.write("session.json", R"({"token": {"sealed": ")" + sealed + R"("}, "user": {"id": 5}})");
  auto state =
      AppState::load(dir.path(), "v", std::make_shared<test::FailingTokenProtector>()).value();
  EXPECT_EQ(state->session_token(), std::nullopt);
  state->save();  // any later save, a settings change for one
  EXPECT_EQ(read_json(dir, "session.json")["token"]["sealed"].get<std::string>(), sealed);
  // With the keyring back, the session is there again.
  EXPECT_EQ(load_with_fake(dir)->session_token(), "session-token");
}

// A null title makes the index invalid, so the library starts empty. After the save, the rejected
// text is in index-0.json.bad and an empty index is in its place.
TEST(AppState, DamagedIndexIsKeptAsideAndTheLibraryStartsEmpty) {
  test::TempDir dir;
  const std::string bad = R"({"docs": [{"id": "l1", "title": null}]})";
  dir.write("index-0.json", bad);
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->inner.lock()->index, Index{});
  state->save();
  EXPECT_EQ(dir.read("index-0.json.bad"), bad);
  EXPECT_EQ(read_json(dir, "index-0.json"), Json::parse(R"({"categories": [], "docs": []})"));
}

// Both lookups return the first match in document order: the duplicate l1 gives "first", and
// remote id 9 gives l2 before r9. Ids are matched with case, an empty id finds nothing, -1 is a
// valid remote id, and documents without remoteId are not found by 0.
TEST(AppState, FindsDocumentsByIdAndRemoteId) {
  test::TempDir dir;
  dir.write("index-0.json", R"({"docs": [
      {"id": "l1", "title": "first"}, {"id": "l1", "title": "second"},
      {"id": "l2", "remoteId": 9, "title": "nine"}, {"id": "r9", "remoteId": 9},
      {"id": "l3", "remoteId": -1}]})");
  auto state = load_with_fake(dir);
  ASSERT_TRUE(state->find_doc_meta("l1"));
  EXPECT_EQ(state->find_doc_meta("l1")->title, "first");
  EXPECT_FALSE(state->find_doc_meta("L1"));
  EXPECT_FALSE(state->find_doc_meta(""));
  ASSERT_TRUE(state->find_doc_by_remote_id(9));
  EXPECT_EQ(state->find_doc_by_remote_id(9)->id, "l2");
  EXPECT_EQ(state->find_doc_by_remote_id(-1)->id, "l3");
  EXPECT_FALSE(state->find_doc_by_remote_id(0));
}

// The round trip covers a non-ASCII category title, a fractional progress value, nested settings
// and the session, all comparing equal after reload.
TEST(AppState, SavedStateLoadsBackEqual) {
  test::TempDir dir;
  auto state = load_with_fake(dir);
  {
    auto inner = state->inner.lock();
    inner->settings.voice = "jane";
    inner->settings.skip.tables = false;
    inner->index.categories.push_back({"c1", "Книги"});
    DocMeta d;
    d.id = "l5";
    d.remote_id = 12;
    d.progress_sec = 3.75;
    d.category_id = "c1";
    inner->index.docs.push_back(d);
  }
  state->save();
  auto again = load_with_fake(dir);
  auto a = state->inner.lock();
  auto b = again->inner.lock();
  EXPECT_EQ(a->settings, b->settings);
  EXPECT_EQ(a->index, b->index);
  EXPECT_EQ(a->session, b->session);
}

// A save rewrites only the files whose text changes, those the state was loaded from included;
// one in another layout than ours is written again.
TEST(AppState, SaveAfterLoadRewritesOnlyWhatChanged) {
  test::TempDir dir;
  // This first save writes all three files in the program's own layout, which is the baseline for
  // the inode checks.
  load_with_fake(dir)->save();
  dir.write("session.json", R"({"token":null,"user":null})");  // compact: not our layout
  const auto inode = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat((dir.path() / name).c_str(), &st), 0) << name;
    return st.st_ino;
  };
  const auto settings = inode("settings.json"), session = inode("session.json"),
             index = inode("index-0.json");

  auto state = load_with_fake(dir);
  state->inner.lock()->index.categories.push_back({"c1", "Книги"});
  ASSERT_TRUE(state->save());
  // Settings did not change, so its inode stays the same. The session's text is equal but its
  // layout differs, and the index gained a category, so both get new inodes.
  EXPECT_EQ(inode("settings.json"), settings);  // a write puts a new file in place
  EXPECT_NE(inode("session.json"), session);
  EXPECT_NE(inode("index-0.json"), index);
  EXPECT_EQ(dir.read("session.json"), "{\n  \"token\": null,\n  \"user\": null\n}");
  EXPECT_EQ(load_with_fake(dir)->inner.lock()->index.categories.size(), 1u);
}

// The index a save replaces stays beside it, for the day the new one cannot be read; a save
// that does not touch the index leaves that copy alone.
TEST(AppState, EachIndexSaveKeepsTheIndexItReplaces) {
  test::TempDir dir;
  auto state = load_with_fake(dir);
  auto add_category = [&](const char* id) {
    return state->save_change([&](StateInner& inner) {
      inner.index.categories.push_back({id, id});
      return true;
    });
  };
  ASSERT_TRUE(add_category("c1"));
  EXPECT_FALSE(fs::exists(dir.path() / "index-0.prev.json"));
  const std::string first = dir.read("index-0.json");
  ASSERT_TRUE(add_category("c2"));
  EXPECT_EQ(dir.read("index-0.prev.json"), first);
  const std::string second = dir.read("index-0.json");
  ASSERT_TRUE(state->save_change([](StateInner& inner) {
    inner.settings.theme = "dark";
    return true;
  }));
  EXPECT_EQ(dir.read("index-0.prev.json"), first);
  ASSERT_TRUE(add_category("c3"));
  EXPECT_EQ(dir.read("index-0.prev.json"), second);
}

// A save of several files whose last rename fails puts back the ones already replaced, and
// removes those it made: with no session file before it, none after it.
TEST(AppState, AFailedRenameTakesBackTheFilesAlreadyReplaced) {
  for (const bool session_before : {true, false}) {
    SCOPED_TRACE(session_before ? "a session file before" : "no session file before");
    test::TempDir dir;
    auto state = load_with_fake(dir);
    ASSERT_TRUE(state->save());
    const std::string settings = dir.read("settings.json");
    if (!session_before) fs::remove(dir.path() / "session.json");
    fs::remove(dir.path() / "index-0.json");
    // The file written inside makes the folder non-empty, so renaming onto that path fails.
    dir.write("index-0.json/occupied", "a folder where the index goes");
    {
      auto inner = state->inner.lock();
      inner->settings.theme = "dark";
      // Changing the user forces the session file to be rewritten as well, so three files take
      // part in the save.
      inner->session.user = Json{{"id", 0}, {"name", "R"}};
      inner->index.categories.push_back({"c1", "Sea"});
    }
    auto saved = state->save();
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("cannot rename"), std::string::npos) << saved.error();
    EXPECT_EQ(dir.read("settings.json"), settings);
    std::set<std::string> expected = {"settings.json", "index-0.json"};
    if (session_before) {
      EXPECT_EQ(read_json(dir, "session.json"), Json::parse(R"({"token": null, "user": null})"));
      expected.insert("session.json");
    }
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.insert(e.path().filename().string());
    EXPECT_EQ(names, expected) << "nothing temporary or kept is left";
  }
}

// A save of several files keeps each file it replaces before the first rename, so that it can put
// it back. A folder with files in it where that file goes is left as it is, and the file is kept
// beside it: the save goes through, or a rename that fails changes no file.
TEST(AppState, AFolderWhereAReplacedFileIsKeptIsSteppedAround) {
  for (const bool last_rename_fails : {false, true}) {
    SCOPED_TRACE(last_rename_fails ? "the last rename fails" : "the renames work");
    test::TempDir dir;
    auto state = load_with_fake(dir);
    ASSERT_TRUE(state->save());
    const std::string settings = dir.read("settings.json");
    dir.write("settings.json.old.tmp/occupied", "a folder where the kept file goes");
    if (last_rename_fails) {
      fs::remove(dir.path() / "session.json");
      dir.write("session.json/occupied", "a folder where the session goes");
    }
    {
      auto inner = state->inner.lock();
      inner->settings.theme = "dark";
      inner->session.user = Json{{"id", 0}, {"name", "R"}};
    }
    auto saved = state->save();
    EXPECT_EQ(saved.has_value(), !last_rename_fails);
    if (last_rename_fails) {
      EXPECT_NE(saved.error().find("cannot rename"), std::string::npos) << saved.error();
      EXPECT_EQ(dir.read("settings.json"), settings);
    } else {
      EXPECT_EQ(load_with_fake(dir)->settings().theme, "dark");
    }
    EXPECT_EQ(dir.read("settings.json.old.tmp/occupied"), "a folder where the kept file goes");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"settings.json", "settings.json.old.tmp",
                                            "session.json", "index-0.json"}));
  }
}

// A leftover session.json.tmp is ignored at load and removed by the next save. The session comes
// only from session.json, where the sealed "fake:1" opens to "1".
TEST(AppState, StaleTemporaryFileDoesNotReplaceTheSession) {
  test::TempDir dir;
  dir.write("session.json", R"({"token": {"sealed": "fake:1"}, "user": {"id": 3}})");
  dir.write("session.json.tmp", R"({"token": "stale", "user": {"id": 99}})");
  auto state = load_with_fake(dir);
  EXPECT_EQ(state->user_id.load(), 3u);
  EXPECT_EQ(state->session_token(), "1");
  state->save();
  EXPECT_FALSE(fs::exists(dir.path() / "session.json.tmp"));
  EXPECT_EQ(read_json(dir, "session.json")["user"], Json::parse(R"({"id": 3})"));
}

}  // namespace
}  // namespace zelt
