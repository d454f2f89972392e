#include "harness.hpp"

namespace devsvc::test {
namespace {

TEST(DevServiceAuth, RegisterWaitsForTheLetterThenSignsIn) {
  TempFolder dir;
  Running svc(dir.path());
  Reply r = svc.post_json("auth/register",
                          {{"email", "a@example.org"}, {"name", "Ann"}, {"password", "password1"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json_body(), (json{{"email_sent", true}, {"pending_confirmation", true}}));

  r = svc.post_json("auth/login", {{"email", "a@example.org"}, {"password", "wrong-password"}});
  EXPECT_EQ(r.json_body()["error"], "bad_credentials");
  r = svc.post_json("auth/login", {{"email", "a@example.org"}, {"password", "password1"}});
  EXPECT_EQ(r.json_body()["error"], "not_confirmed");

  // The letter's link confirms the address.
  auto outbox = std::filesystem::directory_iterator(dir.path() / "outbox");
  const json letter = json::parse(std::ifstream(outbox->path()));
  const std::string link = letter["link"];
  const std::string route = link.substr(link.find("r=") + 2);
  EXPECT_EQ(svc.call("GET", route).status, 200);
  EXPECT_EQ(svc.call("GET", route).json_body()["error"], "not_found");  // used once

  r = svc.post_json("auth/login", {{"email", "A@Example.org"}, {"password", "password1"}});
  ASSERT_EQ(r.status, 200);
  const json reply = r.json_body();
  ASSERT_TRUE(reply["token"].is_string());
  EXPECT_EQ(reply["token"].get<std::string>().size(), 64u);
  const json& user = reply["user"];
  EXPECT_EQ(user["id"], 1);
  EXPECT_EQ(user["email"], "a@example.org");
  EXPECT_EQ(user["name"], "Ann");
  EXPECT_EQ(user["is_admin"], 0);
  EXPECT_TRUE(user["max_file_size"].is_number_integer());
  EXPECT_TRUE(user["tts_daily_limit"].is_null());
  EXPECT_TRUE(user["created_at"].is_string());

  r = svc.call("GET", "auth/me", reply["token"]);
  ASSERT_EQ(r.status, 200);
  const json me = r.json_body();
  EXPECT_EQ(me["user"], user);
  for (const char* key : {"today_chars", "month_chars", "total_chars", "yandex_chars",
                          "total_bytes", "daily_limit"}) {
    EXPECT_EQ(me["usage"][key], 0) << key;
  }
}

}  // namespace
}  // namespace devsvc::test
