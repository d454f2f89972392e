#include "state/library_names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/settings.hpp"
#include "support/temp_dir.hpp"
#include "support/token_protectors.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

TEST(LibraryNames, OneOriginOneTag) {
  // The SHA-256 of "http://127.0.0.1:8787", first 16 hex digits.
  EXPECT_EQ(server_tag("http://127.0.0.1:8787"), "b1a61bf29a38ff36");
  EXPECT_EQ(library_name(server_tag("http://127.0.0.1:8787"), 7), "b1a61bf29a38ff36-7");
  EXPECT_EQ(library_name(server_tag("http://127.0.0.1:8787"), 0), "0");

  const std::string same[] = {"http://127.0.0.1:8787/", "HTTP://127.0.0.1:8787/api/index.php",
                              "http://user@127.0.0.1:8787?x=1"};
  for (const auto& url : same) EXPECT_EQ(server_tag(url), "b1a61bf29a38ff36") << url;
  EXPECT_EQ(server_tag("http://Example.test"), server_tag("http://example.test:80/"));
  EXPECT_EQ(server_tag("https://example.test"), server_tag("https://example.test:443"));

  const std::string other[] = {"https://127.0.0.1:8787", "http://127.0.0.1:8788",
                               "http://localhost:8787", "not a url", ""};
  for (const auto& url : other) {
    const std::string tag = server_tag(url);
    EXPECT_NE(tag, "b1a61bf29a38ff36") << url;
    // Whatever the address holds, the name is 16 hex digits.
    EXPECT_EQ(tag.size(), 16u) << url;
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << url;
  }
}

// Libraries named by the user id alone become the libraries of the server settings.json names.
TEST(LibraryNames, EarlierLibrariesBecomeTheNamedServers) {
  test::TempDir dir;
  const std::string url = "http://Example.test:80/base";
  dir.write("settings.json", R"({"serverUrl": ")" + url + R"("})");
  dir.write("session.json", R"({"token": null, "user": {"id": 5}})");
  dir.write("index-5.json", R"({"docs": [{"id": "l5", "ext": "txt"}]})");
  dir.write("docs/5/l5.txt", "five");
  dir.write("index-9.json", R"({"docs": [{"id": "l9"}]})");
  dir.write("index-0.json", R"({"docs": [{"id": "l0"}]})");
  dir.write("docs/0/l0.txt", "signed out");
  // Not an id as earlier versions wrote it: left alone.
  for (const char* name : {"index-05.json", "index-x.json", "index-5.json.bad", "docs/007/a"})
    dir.write(name, "{}");
  // A keyed name that is taken keeps its files; the earlier ones stay where they are.
  const std::string tag = server_tag("http://example.test");
  dir.write("index-3.json", R"({"docs": [{"id": "old3"}]})");
  dir.write("index-" + tag + "-3.json", R"({"docs": [{"id": "new3"}]})");

  auto state =
      AppState::load(dir.path(), "v", std::make_shared<test::FakeTokenProtector>()).value();
  EXPECT_EQ(state->docs_dir(), dir.path() / "docs" / (tag + "-5"));
  EXPECT_TRUE(state->find_doc_meta("l5"));
  EXPECT_EQ(dir.read("docs/" + tag + "-5/l5.txt"), "five");
  EXPECT_FALSE(fs::exists(dir.path() / "index-5.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "docs" / "5"));
  EXPECT_NE(dir.read("index-" + tag + "-9.json").find("l9"), std::string::npos);
  EXPECT_EQ(dir.read("index-0.json"), R"({"docs": [{"id": "l0"}]})");
  EXPECT_EQ(dir.read("docs/0/l0.txt"), "signed out");
  for (const char* name : {"index-05.json", "index-x.json", "index-5.json.bad", "docs/007/a"})
    EXPECT_EQ(dir.read(name), "{}") << name;
  EXPECT_NE(dir.read("index-3.json").find("old3"), std::string::npos);
  EXPECT_NE(dir.read("index-" + tag + "-3.json").find("new3"), std::string::npos);

  // Once adopted, another server's account with the same id opens a library of its own.
  state->inner.lock()->settings.server_url = "http://other.test";
  switch_user_library(*state, std::nullopt, nullptr);
  switch_user_library(*state, "t", Json{{"id", 5}});
  EXPECT_FALSE(state->find_doc_meta("l5"));
  EXPECT_EQ(state->docs_dir(),
            dir.path() / "docs" / library_name(server_tag("http://other.test"), 5));
  state->inner.lock()->settings.server_url = url;
  switch_user_library(*state, std::nullopt, nullptr);
  switch_user_library(*state, "t", Json{{"id", 5}});
  EXPECT_TRUE(state->find_doc_meta("l5"));
}

// An earlier library's index and documents folder move together or not at all: an index read
// with another library's documents (an earlier version run again after this one, a restore)
// would leave them unnamed. Account 5's earlier library holds l5.
TEST(LibraryNames, AnEarlierLibraryMovesAsAPairOrStays) {
  const std::string url = "http://example.test";
  const std::string tag = server_tag(url);
  const std::string keyed_index = "index-" + tag + "-5.json";
  const std::string keyed_docs = "docs/" + tag + "-5";
  struct Case {
    const char* name;
    bool earlier_index;                // index-5.json beside docs/5/l5.txt
    std::vector<std::string> present;  // beside them
    bool moved;
  };
  const Case cases[] = {
      {"both keyed names free", true, {}, true},
      {"a keyed index without its folder", true, {keyed_index}, false},
      {"a keyed folder without its index", true, {keyed_docs + "/l9.txt"}, false},
      {"both keyed names taken", true, {keyed_index, keyed_docs + "/l9.txt"}, false},
      // A move killed between its two renames: the folder follows its index.
      {"the index moved, its folder not", false, {keyed_index}, true},
      {"an earlier folder beside a whole keyed library",
       false,
       {keyed_index, keyed_docs + "/l9.txt"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.earlier_index) dir.write("index-5.json", R"({"docs": [{"id": "l5", "ext": "txt"}]})");
    dir.write("index-5.prev.json", R"({"docs": [{"id": "l5", "ext": "txt", "title": "Mine"}]})");
    dir.write("docs/5/l5.txt", "five");
    for (const std::string& name : c.present) dir.write(name, R"({"docs": []})");

    ASSERT_TRUE(adopt_unkeyed_libraries(dir.path(), url));
    EXPECT_EQ(fs::exists(dir.path() / "index-5.json"), c.earlier_index && !c.moved);
    EXPECT_EQ(fs::exists(dir.path() / "docs/5/l5.txt"), !c.moved);
    EXPECT_EQ(fs::exists(dir.path() / ("index-" + tag + "-5.prev.json")), c.moved);
    EXPECT_EQ(fs::exists(dir.path() / keyed_docs / "l5.txt"), c.moved);
  }
}

// Work that fixed its account at its start finds that account's folder after a sign-out, and
// after the same user id signs in on another server.
TEST(LibraryNames, AnEarlierAccountsFolder) {
  test::TempDir dir;
  auto state =
      AppState::load(dir.path(), "v", std::make_shared<test::FakeTokenProtector>()).value();
  const std::string tag = server_tag(kDefaultServerUrl);
  switch_user_library(*state, "t", Json{{"id", 4}});
  const std::string owner = state->current_library();
  EXPECT_EQ(owner, tag + "-4");
  EXPECT_EQ(state->docs_dir_of(owner), dir.path() / "docs" / (tag + "-4"));
  switch_user_library(*state, std::nullopt, nullptr);
  EXPECT_EQ(state->current_library(), "0");
  EXPECT_EQ(state->docs_dir(), dir.path() / "docs" / "0");
  EXPECT_EQ(state->docs_dir_of("0"), dir.path() / "docs" / "0");
  EXPECT_EQ(state->docs_dir_of(owner), dir.path() / "docs" / (tag + "-4"));
  switch_user_library(*state, "t", Json{{"id", 4}});
  EXPECT_EQ(state->current_library(), owner);  // the same account again

  state->inner.lock()->settings.server_url = "http://other.test";
  switch_user_library(*state, std::nullopt, nullptr);
  switch_user_library(*state, "u", Json{{"id", 4}});
  EXPECT_NE(state->current_library(), owner);
  EXPECT_EQ(state->docs_dir(),
            dir.path() / "docs" / library_name(server_tag("http://other.test"), 4));
  EXPECT_EQ(state->docs_dir_of(owner), dir.path() / "docs" / (tag + "-4"));
}

}  // namespace
}  // namespace zelt
