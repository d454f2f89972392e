/*
 * Runs two services one after the other on the same data folder and checks that users, sessions,
 * usage counts, categories, stored audio and id counters carry over. It also checks that logout
 * and revocation end the right sessions, and that the state file holds neither raw tokens nor
 * passwords.
 */
#include "harness.hpp"

namespace devsvc::test {
namespace {

TEST(DevServiceRestart, AccountsSessionsAndLibraryOutliveARestart) {
  TempFolder dir;
  Options options = auto_confirm();
  // The admin option is set for both runs because the /admin/revoke call at the end needs it on
  // the second service.
  options.admin = true;
  std::string token;
  std::string audio;
  {
    Running svc(dir.path(), options);
    token = svc.sign_up("r@example.org");
    ASSERT_EQ(svc.post_json("categories", {{"name", "Kept"}}, token).status, 200);
    // An empty role and speed 1.0 are what let the lookup below rebuild the key as
    // audio_key("john", "", 100, "hi"): speed 1.0 becomes 100.
    audio = svc.call("POST", "tts", token,
                     json{{"format", "mp3"},
                          {"role", ""},
                          {"speed", 1.0},
                          {"text", "hi"},
                          {"voice", "john"}}
                         .dump())
                .body;
    ASSERT_FALSE(audio.empty());
  }
  Running svc(dir.path(), options);
  Reply me = svc.call("GET", "auth/me", token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json_body()["user"]["email"], "r@example.org");
  // Two characters, the length of "hi", counted before the restart.
  EXPECT_EQ(me.json_body()["usage"]["total_chars"], 2);
  EXPECT_EQ(svc.call("GET", "categories", token).json_body()["categories"][0]["id"], 1);
  const std::string key = audio_key("john", "", 100, "hi");
  EXPECT_EQ(svc.call("GET", "tts/" + key + "&format=mp3", token).body, audio);
  // Ids go on from where they were.
  EXPECT_EQ(svc.post_json("categories", {{"name", "Next"}}, token).json_body()["id"], 2);
  EXPECT_EQ(
      svc.post_json("auth/login", {{"email", "r@example.org"}, {"password", "password1"}}).status,
      200);

  // The admin route lies outside /api and takes no token; revoking by email must also end the
  // session made before the restart.
  httplib::Client admin(svc.url());
  ASSERT_EQ(admin.Post("/admin/revoke", R"({"email":"r@example.org"})", "application/json")->status,
            200);
  me = svc.call("GET", "auth/me", token);
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.json_body()["error"], "unauthorized");
}

TEST(DevServiceRestart, LogoutEndsOnlyItsOwnSession) {
  TempFolder dir;
  Running svc(dir.path(), auto_confirm());
  const std::string first = svc.sign_up("s@example.org");
  const std::string second =
      svc.post_json("auth/login", {{"email", "s@example.org"}, {"password", "password1"}})
          .json_body()["token"];
  ASSERT_NE(first, second);
  EXPECT_EQ(svc.call("POST", "auth/logout", first).json_body(), (json{{"ok", true}}));
  EXPECT_EQ(svc.call("GET", "auth/me", first).status, 401);
  EXPECT_EQ(svc.call("GET", "auth/me", second).status, 200);
  // The token in the query works as the bearer header does.
  EXPECT_EQ(svc.call("GET", "auth/me&token=" + second).status, 200);
  // Only hashes of tokens are kept.
  const std::string state = read_text(dir.path() / "state.json");
  // The raw token and the password must not appear anywhere in the saved state.
  EXPECT_EQ(state.find(second), std::string::npos);
  EXPECT_EQ(state.find("password1"), std::string::npos);
}

}  // namespace
}  // namespace devsvc::test
