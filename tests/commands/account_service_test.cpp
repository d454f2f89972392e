// The account and category commands against the stand-in service, run as its own process.

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "api/server_category.hpp"
#include "commands/account.hpp"
#include "state/library_names.hpp"
#include "support/command_state.hpp"
#include "support/dev_service.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

constexpr const char* kEmail = "reader@example.org";
constexpr const char* kPassword = "long enough Secret";

std::string credentials(const char* password = kPassword) {
  return Json{{"email", kEmail}, {"password", password}}.dump();
}

struct Signed : test::CommandState {
  explicit Signed(const test::DevService& service,
                  std::shared_ptr<TokenProtector> protector = nullptr) {
    if (protector) {
      state = AppState::load(dir.path(), "0.5.0", std::move(protector)).value();
      ctx.state = state;
    }
    state->inner.lock()->settings.server_url = service.base_url();
  }
  // Every failure is checked for the password and the token as it goes.
  Reply run(const std::string& name, const std::string& args = "{}") {
    Reply reply = call(name, args);
    const std::string token = state->session_token().value_or("\x01");
    const std::string& text = reply ? *reply : reply.error();
    EXPECT_EQ(text.find(kPassword), std::string::npos) << name << ": " << text;
    EXPECT_EQ(text.find(token), std::string::npos) << name << ": " << text;
    return reply;
  }
  Json session_file() const { return Json::parse(dir.read("session.json")); }
  std::string doc_category(const std::string& id) const {
    auto doc = state->find_doc_meta(id);
    return doc && doc->category_id ? *doc->category_id : "-";
  }
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(AccountWithService, RegisterConfirmSignInSyncAndSignOut) {
  test::DevService service;
  ASSERT_FALSE(service.base_url().empty());
  Signed s(service);

  auto reply =
      s.run("register", Json{{"email", kEmail}, {"password", kPassword}, {"name", "R"}}.dump());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"email_sent":true,"pending_confirmation":true})");
  EXPECT_EQ(s.run("login", credentials()).error(), "not_confirmed");
  EXPECT_EQ(s.run("login", credentials("wrong password")).error(), "bad_credentials");
  EXPECT_FALSE(s.state->session_token());
  EXPECT_EQ(s.dir.read("session.json"), "");

  ASSERT_TRUE(service.confirm(kEmail));
  reply = s.run("login", credentials());
  ASSERT_TRUE(reply) << reply.error();
  const Json user = Json::parse(*reply)["user"];
  ASSERT_TRUE(user["id"].is_number_integer());
  const std::int64_t id = user["id"];
  EXPECT_TRUE(std::regex_match(*reply, std::regex(R"(\{"user":\{"created_at":"[^"]+","email":")"
                                                  R"(reader@example\.org","id":\d+,"is_admin":0,)"
                                                  R"("max_file_size":(\d+|null),"name":"R",)"
                                                  R"("tts_daily_limit":(\d+|null)\}\})")))
      << *reply;
  EXPECT_EQ(s.state->user_id.load(), static_cast<std::uint64_t>(id));
  const std::string index_file =
      "index-" + library_name(server_tag(service.base_url()), static_cast<std::uint64_t>(id)) +
      ".json";
  EXPECT_NE(s.dir.read(index_file), "");
  const std::string token = *s.state->session_token();
  EXPECT_EQ(s.session_file()["token"],
            sealed_token_json(test::FakeTokenProtector::sealed_form(token)));
  EXPECT_EQ(s.dir.read("session.json").find(token), std::string::npos);

  reply = s.run("me");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->starts_with(R"({"user":{"id":)" + std::to_string(id) + R"(,"email":")"))
      << *reply;
  EXPECT_NE(reply->find(R"(},"usage":{"today_chars":0,"month_chars":0,"total_chars":0,)"),
            std::string::npos)
      << *reply;

  // The service refuses the first create: the category stays local, and so does its document.
  ASSERT_TRUE(service.set_fault("categories:status=500:times=1"));
  reply = s.run("create_category", R"({"name":"Later"})");
  ASSERT_TRUE(reply) << reply.error();
  const std::string local_id = Json::parse(*reply)["id"];
  EXPECT_TRUE(local_id.starts_with("c")) << local_id;
  reply = s.run("import_doc", Json{{"path", test::test_data("parse/import/en.txt").string()},
                                   {"categoryId", local_id},
                                   {"upload", false}}
                                  .dump());
  ASSERT_TRUE(reply) << reply.error();
  const std::string doc = Json::parse(*reply)["id"];

  reply = s.run("create_category", R"({"name":"  Books "})");
  ASSERT_TRUE(reply) << reply.error();
  const std::string books = Json::parse(*reply)["id"];
  EXPECT_TRUE(std::regex_match(books, std::regex(R"(\d+)"))) << books;
  EXPECT_EQ(*reply, R"({"id":")" + books + R"(","name":"Books"})");
  EXPECT_EQ(*s.run("create_category", R"({"name":"BOOKS"})"), *reply);

  EXPECT_EQ(*s.run("logout"), "true");
  EXPECT_EQ(*s.run("me"), "null");
  EXPECT_EQ(s.session_file(), Json::parse(R"({"token":null,"user":null})"));

  // The next sign-in creates the category on the service and moves its document along.
  ASSERT_TRUE(s.run("login", credentials()));
  auto categories = Json::parse(*s.run("list_categories"));
  ASSERT_EQ(categories.size(), 2u) << categories.dump();
  EXPECT_EQ(categories[0], (Json{{"id", books}, {"name", "Books"}}));
  const std::string later = categories[1]["id"];
  EXPECT_EQ(categories[1]["name"], "Later");
  EXPECT_TRUE(std::regex_match(later, std::regex(R"(\d+)"))) << later;
  EXPECT_EQ(s.doc_category(doc), later);
  EXPECT_EQ(count(service.log(), "POST categories 200"), 2u) << service.log();

  // A further sign-in finds everything linked and creates nothing.
  ASSERT_TRUE(s.run("logout"));
  ASSERT_TRUE(s.run("login", credentials()));
  EXPECT_EQ(Json::parse(*s.run("list_categories")), categories);
  EXPECT_EQ(s.doc_category(doc), later);
  EXPECT_EQ(count(service.log(), "POST categories"), 3u);  // the refused one, then two
  EXPECT_EQ(*s.run("logout"), "true");
  EXPECT_EQ(*s.run("me"), "null");
}

TEST(AccountWithService, RevokedTokenSignsOutAndAStoppedServiceKeepsTheCachedUser) {
  std::optional<test::DevService> service(std::in_place,
                                          std::vector<std::string>{"--auto-confirm"});
  ASSERT_FALSE(service->base_url().empty());
  Signed s(*service);
  auto reply =
      s.run("register", Json{{"email", kEmail}, {"password", kPassword}, {"name", "R"}}.dump());
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(reply->starts_with(R"({"user":{)")) << *reply;
  ASSERT_TRUE(s.state->session_token());

  ASSERT_TRUE(service->revoke(kEmail));
  EXPECT_EQ(*s.run("get_usage"), "null");
  EXPECT_TRUE(s.state->session_token());  // get_usage never signs out
  EXPECT_EQ(*s.run("me"), "null");
  EXPECT_FALSE(s.state->session_token());
  EXPECT_EQ(s.state->user_id.load(), 0u);
  EXPECT_EQ(s.session_file(), Json::parse(R"({"token":null,"user":null})"));

  ASSERT_TRUE(s.run("login", credentials()));
  const Json user = s.state->inner.lock()->session.user;
  service.reset();
  reply = s.run("me");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->starts_with(R"({"user":{"id":)" + std::to_string(user["id"].get<int>())))
      << *reply;
  EXPECT_TRUE(reply->ends_with(R"("usage":{"today_chars":0,"month_chars":0,"total_chars":0,)"
                               R"("yandex_chars":0,"total_bytes":0,"daily_limit":0}})"))
      << *reply;
  EXPECT_EQ(*s.run("get_usage"), "null");
  EXPECT_TRUE(s.state->session_token());
}

// Without a keyring the token is never written: the session lives in this process only.
TEST(AccountWithService, WithoutAKeyringTheSessionStaysInMemory) {
  test::DevService service({"--auto-confirm"});
  ASSERT_FALSE(service.base_url().empty());
  Signed s(service, std::make_shared<test::FailingTokenProtector>());
  ASSERT_TRUE(
      s.run("register", Json{{"email", kEmail}, {"password", kPassword}, {"name", ""}}.dump()));
  EXPECT_TRUE(s.session_file()["token"].is_null());
  EXPECT_EQ(s.session_file()["user"]["email"], kEmail);
  auto me = s.run("me");
  ASSERT_TRUE(me);
  EXPECT_NE(*me, "null");

  // A restart finds the user but no token: signed out of the service.
  auto restarted =
      AppState::load(s.dir.path(), "0.5.0", std::make_shared<test::FailingTokenProtector>())
          .value();
  EXPECT_FALSE(restarted->session_token());
}

// Category changes of a signed-in user show in the service's own list.
TEST(AccountWithService, CategoryChangesReachTheService) {
  test::DevService service({"--auto-confirm"});
  ASSERT_FALSE(service.base_url().empty());
  Signed s(service);
  ASSERT_TRUE(
      s.run("register", Json{{"email", kEmail}, {"password", kPassword}, {"name", ""}}.dump()));
  const std::string token = *s.state->session_token();
  auto on_service = [&] {
    auto list = api_list_categories(*s.state, token);
    EXPECT_TRUE(list) << list.error();
    std::vector<Category> out;
    for (const auto& c : list.value_or(std::vector<ServerCategory>{}))
      out.push_back({std::to_string(c.id), c.name});
    return out;
  };

  auto work = s.run("create_category", R"({"name":"Work"})");
  auto home = s.run("create_category", R"({"name":"Home"})");
  ASSERT_TRUE(work && home);
  const std::string work_id = Json::parse(*work)["id"];
  const std::string home_id = Json::parse(*home)["id"];
  EXPECT_EQ(on_service(), (std::vector<Category>{{work_id, "Work"}, {home_id, "Home"}}));

  ASSERT_TRUE(s.run("rename_category", Json{{"id", work_id}, {"name", " Office "}}.dump()));
  ASSERT_TRUE(s.run("delete_category", Json{{"id", home_id}}.dump()));
  EXPECT_EQ(on_service(), (std::vector<Category>{{work_id, "Office"}}));
  EXPECT_EQ(*s.run("list_categories"), R"([{"id":")" + work_id + R"(","name":"Office"}])");
}

}  // namespace
}  // namespace zelt
