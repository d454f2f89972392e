#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "state/app_state.hpp"
#include "state/library_names.hpp"
#include "support/held_open.hpp"
#include "support/temp_dir.hpp"
#include "support/token_protectors.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<AppState> load_with_fake(const test::TempDir& dir) {
  return AppState::load(dir.path(), "v", std::make_shared<test::FakeTokenProtector>()).value();
}

Json user(std::int64_t id) {
  return Json{{"id", id}, {"email", "u@example.test"}};
}

std::vector<std::string> doc_ids(AppState& state) {
  std::vector<std::string> ids;
  for (const auto& d : state.inner.lock()->index.docs) ids.push_back(d.id);
  return ids;
}

// The name of account uid's library on the default server.
std::string lib(std::uint64_t uid) {
  return library_name(server_tag(kDefaultServerUrl), uid);
}
std::string index_of(std::uint64_t uid) {
  return "index-" + lib(uid) + ".json";
}

constexpr const char* kLegacyIndex = R"({"docs": [{"id": "l1", "ext": "pdf"}]})";

TEST(LibrarySwitch, SignInUsesTheAccountsFilesAndStoresTheSession) {
  test::TempDir dir;
  dir.write(index_of(17), R"({"docs": [{"id": "l17"}]})");
  auto state = load_with_fake(dir);
  switch_user_library(*state, "tok", user(17));
  EXPECT_EQ(state->user_id.load(), 17u);
  EXPECT_EQ(state->docs_dir(), dir.path() / "docs" / lib(17));
  EXPECT_EQ(doc_ids(*state), std::vector<std::string>{"l17"});
  EXPECT_EQ(state->session_token(), "tok");
  auto session = parse_json_strict(dir.read("session.json"));
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)["token"], Json::parse(R"({"sealed": "fake:kot"})"));
  EXPECT_EQ((*session)["user"], user(17));

  switch_user_library(*state, std::nullopt, nullptr);
  EXPECT_EQ(state->user_id.load(), 0u);
  EXPECT_EQ(state->session_token(), std::nullopt);
  EXPECT_TRUE(doc_ids(*state).empty());
  EXPECT_EQ(dir.read("session.json"), "{\n  \"token\": null,\n  \"user\": null\n}");
  // The account's index was saved under its own name and not touched by the sign-out.
  auto kept = load_index(dir.path() / index_of(17));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->docs.size(), 1u);
  EXPECT_TRUE(fs::exists(dir.path() / "index-0.json"));
}

TEST(LibrarySwitch, UsersWithoutAValidIdGetTheSignedOutLibrary) {
  for (const char* u : {R"({"id": "17"})", R"({"id": 0})", R"({"id": -3})", R"({"id": 17.5})",
                        R"({"name": "x"})", "null"}) {
    test::TempDir dir;
    dir.write("index-0.json", R"({"docs": [{"id": "l0"}]})");
    dir.write("session.json", R"({"token": null, "user": {"id": 8}})");
    auto state = load_with_fake(dir);
    ASSERT_EQ(state->user_id.load(), 8u);
    switch_user_library(*state, "t", Json::parse(u));
    EXPECT_EQ(state->user_id.load(), 0u) << u;
    EXPECT_EQ(doc_ids(*state), std::vector<std::string>{"l0"}) << u;
  }
}

TEST(LibrarySwitch, SignOutMovesTheEarlierSingleLibrary) {
  test::TempDir dir;
  dir.write("index.json", kLegacyIndex);
  dir.write("docs/l1.json", "content");
  dir.write("docs/l1.pdf", "original");
  dir.write("docs/" + lib(5) + "/l9.json", "another account");
  auto state = load_with_fake(dir);
  switch_user_library(*state, std::nullopt, nullptr);

  EXPECT_FALSE(fs::exists(dir.path() / "index.json"));
  EXPECT_EQ(doc_ids(*state), std::vector<std::string>{"l1"});
  EXPECT_EQ(dir.read("docs/0/l1.json"), "content");
  EXPECT_EQ(dir.read("docs/0/l1.pdf"), "original");
  EXPECT_FALSE(fs::exists(dir.path() / "docs" / "l1.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "docs" / "l1.pdf"));
  EXPECT_EQ(dir.read("docs/" + lib(5) + "/l9.json"), "another account");
  EXPECT_FALSE(fs::exists(dir.path() / "legacy-move.json"));
  auto saved = load_index(dir.path() / "index-0.json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->docs.size(), 1u);
}

// Signed out, a change of server changes no library: the single library of an earlier version
// stays whole whatever the signed-out library saves after it, and the first sign-in takes it into
// that account with every record.
TEST(LibrarySwitch, AServerChangeSignedOutLeavesTheSingleLibraryToTheFirstSignIn) {
  test::TempDir dir;
  const std::string legacy = R"({"categories": [{"id": "c1", "name": "Sea"}], "docs": [
      {"id": "l1", "remoteId": 12, "title": "Lighthouse", "ext": "txt", "categoryId": "c1",
       "progressChunk": 4, "progressSec": 1.5, "titleCustom": true}]})";
  dir.write("index.json", legacy);
  dir.write("docs/l1.json", "content");
  dir.write("docs/l1.txt", "original");
  auto state = load_with_fake(dir);
  Settings settings = state->settings();
  settings.server_url = "http://other.test";
  ASSERT_TRUE(save_settings(*state, settings));
  // Imports into the signed-out library: each save writes its own index.
  for (const char* id : {"n1", "n2"}) {
    ASSERT_TRUE(state->save_change([&](StateInner& in) {
      DocMeta d;
      d.id = id;
      in.index.docs.push_back(d);
      return true;
    }));
  }
  EXPECT_EQ(doc_ids(*state), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(dir.read("index.json"), legacy);
  EXPECT_EQ(dir.read("docs/l1.json"), "content");
  EXPECT_EQ(dir.read("docs/l1.txt"), "original");

  ASSERT_TRUE(switch_user_library(*state, "t", user(7)));
  const std::string mine = library_name(server_tag("http://other.test"), 7);
  EXPECT_EQ(state->current_library(), mine);
  EXPECT_EQ(state->inner.lock()->index, *read_index(legacy));
  EXPECT_EQ(dir.read("docs/" + mine + "/l1.json"), "content");
  EXPECT_EQ(dir.read("docs/" + mine + "/l1.txt"), "original");
  EXPECT_FALSE(fs::exists(dir.path() / "index.json"));
}

// The move of the earlier single library killed at any point of a sign-in to account 7: the next
// start, still signed out, completes it from the record the move wrote first, so that account 7's
// index lists only documents whose files are in its folder.
TEST(LibrarySwitch, ALegacyMoveKilledHalfWayIsCompletedAtTheNextStart) {
  const std::string record = R"({"library": ")" + lib(7) + R"("})";
  struct Case {
    const char* name;
    bool index_moved;
    std::vector<std::string> loose;  // still directly under "docs"
  };
  const Case cases[] = {
      {"killed before the index moved", false, {"l1.json", "l1.pdf", "l2.json"}},
      {"killed after the index moved", true, {"l1.json", "l1.pdf", "l2.json"}},
      {"killed among the files", true, {"l1.pdf", "l2.json"}},
      {"killed before the record went", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.write("legacy-move.json", record);
    const std::string index = R"({"docs": [{"id": "l1", "ext": "pdf"}, {"id": "l2"}]})";
    dir.write(c.index_moved ? index_of(7) : "index.json", index);
    for (const char* name : {"l1.json", "l1.pdf", "l2.json"}) {
      const bool loose = std::find(c.loose.begin(), c.loose.end(), name) != c.loose.end();
      dir.write(loose ? std::string("docs/") + name : "docs/" + lib(7) + "/" + name, name);
    }
    dir.write("docs/" + lib(5) + "/l9.json", "another account");

    auto state = load_with_fake(dir);
    EXPECT_EQ(state->user_id.load(), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "legacy-move.json"));
    EXPECT_FALSE(fs::exists(dir.path() / "index.json"));
    EXPECT_EQ(dir.read(index_of(7)), index);
    for (const char* name : {"l1.json", "l1.pdf", "l2.json"}) {
      EXPECT_EQ(dir.read("docs/" + lib(7) + "/" + name), name);
      EXPECT_FALSE(fs::exists(dir.path() / "docs" / name)) << name;
    }
    EXPECT_EQ(dir.read("docs/" + lib(5) + "/l9.json"), "another account");
  }

  // A record that names no library is dropped and moves nothing.
  for (const char* text : {"", R"({"library": "../0"})", R"({"library": 7})"}) {
    SCOPED_TRACE(text);
    test::TempDir dir;
    dir.write("legacy-move.json", text);
    dir.write("index.json", kLegacyIndex);
    dir.write("docs/l1.pdf", "x");
    auto state = load_with_fake(dir);
    EXPECT_FALSE(fs::exists(dir.path() / "legacy-move.json"));
    EXPECT_EQ(dir.read("index.json"), kLegacyIndex);
    EXPECT_EQ(dir.read("docs/l1.pdf"), "x");
  }
}

TEST(LibrarySwitch, LegacyMoveCases) {
  {
    SCOPED_TRACE("account already has its index: nothing moves");
    test::TempDir dir;
    dir.write("index.json", kLegacyIndex);
    dir.write("docs/l1.pdf", "x");
    dir.write(index_of(17), "{}");
    auto state = load_with_fake(dir);
    switch_user_library(*state, "t", user(17));
    EXPECT_TRUE(fs::exists(dir.path() / "index.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "docs" / "l1.pdf"));
    EXPECT_TRUE(doc_ids(*state).empty());
  }
  {
    SCOPED_TRACE("no docs folder: only the index moves");
    test::TempDir dir;
    dir.write("index.json", kLegacyIndex);
    auto state = load_with_fake(dir);
    switch_user_library(*state, "t", user(17));
    EXPECT_EQ(doc_ids(*state), std::vector<std::string>{"l1"});
    EXPECT_FALSE(fs::exists(dir.path() / "docs"));
  }
  {
    SCOPED_TRACE("index.json is a folder: nothing moves");
    test::TempDir dir;
    dir.write("index.json/inner", "x");
    dir.write("docs/l1.pdf", "x");
    auto state = load_with_fake(dir);
    switch_user_library(*state, "t", user(17));
    EXPECT_TRUE(fs::is_directory(dir.path() / "index.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "docs" / "l1.pdf"));
    EXPECT_TRUE(fs::exists(dir.path() / index_of(17)));
  }
  {
    SCOPED_TRACE("a name the account already holds keeps its file");
    test::TempDir dir;
    dir.write("index.json", kLegacyIndex);
    dir.write("docs/l1.pdf", "loose");
    dir.write("docs/l2.pdf", "only loose");
    dir.write("docs/" + lib(3) + "/l1.pdf", "account's");
    auto state = load_with_fake(dir);
    switch_user_library(*state, "t", user(3));
    EXPECT_EQ(dir.read("docs/" + lib(3) + "/l1.pdf"), "account's");
    EXPECT_EQ(dir.read("docs/l1.pdf"), "loose");
    EXPECT_EQ(dir.read("docs/" + lib(3) + "/l2.pdf"), "only loose");
  }
  {
    SCOPED_TRACE("the move happens once");
    test::TempDir dir;
    dir.write("index.json", kLegacyIndex);
    auto state = load_with_fake(dir);
    switch_user_library(*state, "t", user(4));
    switch_user_library(*state, std::nullopt, nullptr);
    EXPECT_TRUE(doc_ids(*state).empty());
    switch_user_library(*state, "t", user(4));
    EXPECT_EQ(doc_ids(*state), std::vector<std::string>{"l1"});
  }
}

TEST(LibrarySwitch, DamagedAccountIndexIsKeptAside) {
  test::TempDir dir;
  dir.write(index_of(6), "{\"docs\": [}");
  auto state = load_with_fake(dir);
  switch_user_library(*state, "t", user(6));
  EXPECT_TRUE(doc_ids(*state).empty());
  EXPECT_EQ(dir.read(index_of(6) + ".bad"), "{\"docs\": [}");
  auto saved = load_index(dir.path() / index_of(6));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->docs.empty());
}

TEST(LibrarySwitch, SameAccountKeepsTheNewestIndexInMemory) {
  test::TempDir dir;
  dir.write(index_of(2), R"({"docs": [{"id": "l2"}]})");
  auto state = load_with_fake(dir);
  switch_user_library(*state, "t", user(2));
  // An edit that another task has made but not yet saved.
  DocMeta fresh;
  fresh.id = "l-new";
  state->inner.lock()->index.docs.push_back(fresh);
  switch_user_library(*state, "t2", user(2));
  EXPECT_EQ(doc_ids(*state), (std::vector<std::string>{"l2", "l-new"}));
  EXPECT_EQ(state->session_token(), "t2");
}

TEST(LibrarySwitch, WithoutKeyringTheSessionLivesInMemoryOnly) {
  test::TempDir dir;
  auto state =
      AppState::load(dir.path(), "v", std::make_shared<test::FailingTokenProtector>()).value();
  switch_user_library(*state, "secret-token", user(9));
  EXPECT_EQ(state->session_token(), "secret-token");
  const std::string text = dir.read("session.json");
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
  auto session = parse_json_strict(text);
  ASSERT_TRUE(session);
  EXPECT_TRUE((*session)["token"].is_null());
  EXPECT_EQ((*session)["user"], user(9));
}

std::string index_on(const std::string& server_url, std::uint64_t uid) {
  return "index-" + library_name(server_tag(server_url), uid) + ".json";
}

// The same user id on another server is another account: with the settings naming another
// server than the current library's (no sign-out between), a sign-in there installs the library
// of the server named, and a token of the server named before installs nothing.
TEST(LibrarySwitch, SameIdOnAnotherServerInstallsTheLibraryTheSettingsName) {
  const std::string a = "http://a.test", b = "http://b.test";
  test::TempDir dir;
  dir.write("settings.json", Json{{"serverUrl", a}}.dump());
  dir.write(index_on(a, 1), R"({"docs": [{"id": "on-a"}]})");
  dir.write(index_on(b, 1), R"({"docs": [{"id": "on-b"}]})");
  auto state = load_with_fake(dir);
  ASSERT_TRUE(sign_in_user_library(*state, a, "tok-a", user(1)));
  EXPECT_EQ(doc_ids(*state), std::vector<std::string>{"on-a"});

  state->inner.lock()->settings.server_url = b;
  auto refused = sign_in_user_library(*state, a, "tok-a2", user(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "account_changed");
  EXPECT_EQ(state->session_token(), "tok-a");

  ASSERT_TRUE(sign_in_user_library(*state, b, "tok-b", user(1)));
  EXPECT_EQ(state->session_token(), "tok-b");
  EXPECT_EQ(state->current_library(), library_name(server_tag(b), 1));
  EXPECT_EQ(state->docs_dir(), library_docs_dir(dir.path(), library_name(server_tag(b), 1)));
  EXPECT_EQ(doc_ids(*state), std::vector<std::string>{"on-b"});
  for (const auto& [server, id] : {std::pair{a, "on-a"}, std::pair{b, "on-b"}}) {
    auto kept = load_index(dir.path() / index_on(server, 1));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->docs.size(), 1u);
    EXPECT_EQ(kept->docs[0].id, id);
  }
}

// The settings move to another server while the switch reads the account's index file (held
// there with a lease): a sign-in whose token came from the server named before installs
// nothing; a switch that names no server installs the library of the one named now.
TEST(LibrarySwitch, AServerChangeWhileTheIndexIsReadIsSeenAtInstall) {
  const std::string a = "http://a.test", b = "http://b.test";
  for (const bool sign_in : {true, false}) {
    SCOPED_TRACE(sign_in ? "a sign-in on the server named before" : "a switch");
    test::TempDir dir;
    dir.write("settings.json", Json{{"serverUrl", a}}.dump());
    dir.write(index_on(a, 1), R"({"docs": [{"id": "on-a"}]})");
    dir.write(index_on(b, 1), R"({"docs": [{"id": "on-b"}]})");
    auto state = load_with_fake(dir);
    test::HeldOpen held(dir.path() / index_on(a, 1));
    if (!held.leased) GTEST_SKIP() << "no file lease: " << std::strerror(held.error);
    auto switched = std::async(std::launch::async, [&] {
      return sign_in ? sign_in_user_library(*state, a, "tok", user(1))
                     : switch_user_library(*state, "tok", user(1));
    });
    const bool waiting = held.opener_waiting();
    EXPECT_TRUE(waiting) << "the switch did not read the index file";
    state->inner.lock()->settings.server_url = b;
    held.release();
    const Status result = switched.get();

    if (sign_in) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "account_changed");
      EXPECT_EQ(state->session_token(), std::nullopt);
      EXPECT_EQ(state->user_id.load(), 0u);
      EXPECT_TRUE(doc_ids(*state).empty());
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(state->session_token(), "tok");
      EXPECT_EQ(state->current_library(), library_name(server_tag(b), 1));
      EXPECT_EQ(doc_ids(*state), std::vector<std::string>{"on-b"});
    }
  }
}

// Saves and index checks run while the account changes back and forth. Under the state lock the
// index must always be the one of the account that user_id names, so no save can write one
// account's library under the other's file name.
TEST(LibrarySwitch, SavesDuringSwitchesNeverMixAccounts) {
  test::TempDir dir;
  dir.write(index_of(1), R"({"docs": [{"id": "a1-x"}, {"id": "a1-y"}]})");
  dir.write(index_of(2), R"({"docs": [{"id": "a2-x"}]})");
  dir.write("session.json", R"({"token": null, "user": {"id": 1}})");
  auto state = load_with_fake(dir);
  ASSERT_EQ(state->user_id.load(), 1u);

  auto belongs = [](const Index& index, std::uint64_t uid) {
    const std::string prefix = "a" + std::to_string(uid) + "-";
    for (const auto& d : index.docs) {
      if (!d.id.starts_with(prefix)) return false;
    }
    return true;
  };

  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> savers;
  for (int t = 0; t < 2; ++t) {
    savers.emplace_back([&] {
      for (int i = 0; i < 30; ++i) {
        {
          auto inner = state->inner.lock();
          if (!inner->index.docs.empty()) ++inner->index.docs[0].progress_chunk;
        }
        state->save();
        std::this_thread::yield();
      }
    });
  }
  std::vector<std::thread> readers;
  readers.emplace_back([&] {
    while (!done.load()) {
      {
        auto inner = state->inner.lock();
        if (!belongs(inner->index, state->user_id.load())) ++mixed;
      }
      std::this_thread::yield();
    }
  });
  readers.emplace_back([&] {
    while (!done.load()) {
      (void)state->docs_dir();
      (void)state->settings();
      (void)state->find_doc_meta("a1-x");
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 30; ++i) {
    const std::int64_t uid = i % 2 == 0 ? 2 : 1;
    switch_user_library(*state, "t" + std::to_string(uid), user(uid));
  }
  for (auto& t : savers) t.join();
  done.store(true);
  for (auto& t : readers) t.join();

  EXPECT_EQ(mixed.load(), 0);
  for (std::uint64_t uid : {1u, 2u}) {
    auto index = load_index(index_file_path(dir.path(), lib(uid)));
    ASSERT_TRUE(index) << uid;
    EXPECT_FALSE(index->docs.empty());
    EXPECT_TRUE(belongs(*index, uid)) << uid;
  }
}

}  // namespace
}  // namespace zelt
