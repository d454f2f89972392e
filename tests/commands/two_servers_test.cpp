// Two stand-in services, each with its first account (id 1), used in turn from one data
// directory: each account opens a library of its own, and nothing done in one reaches the other's
// documents, categories or cloud copies.

#include <gtest/gtest.h>

#include <string>

#include "api/api.hpp"
#include "state/app_state.hpp"
#include "support/command_state.hpp"
#include "support/dev_service.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

class TwoServers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(a_.base_url().empty());
    ASSERT_FALSE(b_.base_url().empty());
  }

  Json ok(const std::string& name, const Json& args = Json::object()) {
    auto r = s_.call(name, args.dump());
    EXPECT_TRUE(r) << name << " " << args.dump() << ": " << r.error();
    return r ? *parse_json_strict(*r) : Json();
  }
  // The settings screen's way to another server, then the sign-in screen's.
  Json sign_in_on(const test::DevService& service, const std::string& email) {
    Json settings = ok("get_settings");
    settings["serverUrl"] = service.base_url();
    ok("set_settings", Json{{"settings", settings}});
    EXPECT_FALSE(s_.state->session_token()) << "a change of server ends the session";
    const Json credentials = {{"email", email}, {"password", "long enough"}};
    (void)s_.call("register",
                  Json{{"email", email}, {"password", "long enough"}, {"name", "R"}}.dump());
    return ok("login", credentials)["user"];
  }
  std::vector<std::string> titles(const Json& list) {
    std::vector<std::string> out;
    for (const Json& d : list) out.push_back(d.value("title", d.value("name", "")));
    return out;
  }

  test::DevService a_{{"--auto-confirm"}};
  test::DevService b_{{"--auto-confirm"}};
  test::CommandState s_;
};

TEST_F(TwoServers, SameIdOnAnotherServerOpensItsOwnLibrary) {
  ASSERT_EQ(sign_in_on(a_, "a@example.org")["id"], 1);
  const auto source_a = s_.dir.write("in/a.txt", "Только для A\n\nЛичный текст сервера A.\n");
  const Json doc_a =
      ok("import_doc", Json{{"path", source_a}, {"categoryId", nullptr}, {"upload", true}});
  ASSERT_TRUE(doc_a["remoteId"].is_number_integer());
  ok("create_category", Json{{"name", "Категория A"}});
  const auto folder_a = s_.state->docs_dir();

  // Server B's first account has the same id.
  ASSERT_EQ(sign_in_on(b_, "b@example.org")["id"], 1);
  EXPECT_EQ(ok("list_docs"), Json::array());
  EXPECT_EQ(titles(ok("list_categories")), std::vector<std::string>{});
  EXPECT_NE(s_.state->docs_dir(), folder_a);
  EXPECT_EQ(s_.call("get_doc", Json{{"docId", doc_a["id"]}}.dump()).error(), "not_found");

  const auto source_b = s_.dir.write("in/b.txt", "Документ B\n\nСвой текст сервера B.\n");
  const Json doc_b =
      ok("import_doc", Json{{"path", source_b}, {"categoryId", nullptr}, {"upload", true}});
  // The cloud copies of both have the first id of their service.
  ASSERT_EQ(doc_b["remoteId"], doc_a["remoteId"]);

  // A's entry is no document of B's library: deleting it with its cloud copy touches neither
  // A's files nor B's cloud copy of the same remote id.
  ok("delete_doc", Json{{"docId", doc_a["id"]}, {"alsoRemote", true}});
  EXPECT_TRUE(std::filesystem::exists(folder_a / (doc_a["id"].get<std::string>() + ".txt")));
  EXPECT_EQ(titles(ok("list_cloud_docs")), std::vector<std::string>{doc_b["title"]});
  EXPECT_EQ(titles(ok("list_docs")), std::vector<std::string>{doc_b["title"]});
  // Nor did the category sync carry A's categories to B.
  auto b_categories =
      api_request(*s_.state, HttpMethod::Get, "categories", s_.state->session_token());
  ASSERT_TRUE(b_categories) << b_categories.error();
  EXPECT_EQ(b_categories->dump().find("Категория A"), std::string::npos) << b_categories->dump();

  // Back on A, its library, its document and its cloud copy are as they were.
  ASSERT_EQ(sign_in_on(a_, "a@example.org")["id"], 1);
  EXPECT_EQ(titles(ok("list_docs")), std::vector<std::string>{doc_a["title"]});
  EXPECT_EQ(titles(ok("list_categories")), std::vector<std::string>{"Категория A"});
  EXPECT_TRUE(s_.call("get_doc", Json{{"docId", doc_a["id"]}}.dump()));
  EXPECT_EQ(titles(ok("list_cloud_docs")), std::vector<std::string>{doc_a["title"]});
}

}  // namespace
}  // namespace zelt
