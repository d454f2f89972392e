/*
 * Drives the sign-in routes end to end through a running service. Without auto_confirm,
 * registration only writes a confirmation letter to the outbox folder; its one-use link confirms
 * the address before login gives a token. Further tests cover the checks on address and password,
 * duplicate addresses, and answers that are the same for known and unknown addresses. They also
 * cover the three-letters-an-hour limit and a password reset that ends older sessions.
 */
#include "harness.hpp"

namespace devsvc::test {
namespace {

TEST(DevServiceAuth, RegisterWaitsForTheLetterThenSignsIn) {
  TempFolder dir;
  Running svc(dir.path());
  Reply r = svc.post_json("auth/register",
                          {{"email", "a@example.org"}, {"name", "Ann"}, {"password", "password1"}});
  ASSERT_EQ(r.status, 200);
  // Without auto_confirm, registration answers no token, only these two flags.
  EXPECT_EQ(r.json_body(), (json{{"email_sent", true}, {"pending_confirmation", true}}));

  // The password is checked first: a wrong one yields bad_credentials, and only a right one
  // reveals not_confirmed.
  r = svc.post_json("auth/login", {{"email", "a@example.org"}, {"password", "wrong-password"}});
  EXPECT_EQ(r.json_body()["error"], "bad_credentials");
  r = svc.post_json("auth/login", {{"email", "a@example.org"}, {"password", "password1"}});
  EXPECT_EQ(r.json_body()["error"], "not_confirmed");

  // The letter's link confirms the address.
  auto outbox = std::filesystem::directory_iterator(dir.path() / "outbox");
  const json letter = json::parse(std::ifstream(outbox->path()));
  const std::string link = letter["link"];
  // The link carries the route after "r="; call puts it back behind "/api/index.php?r=".
  const std::string route = link.substr(link.find("r=") + 2);
  EXPECT_EQ(svc.call("GET", route).status, 200);
  EXPECT_EQ(svc.call("GET", route).json_body()["error"], "not_found");  // used once

  // The address is matched without regard to case, and the reply shows it as registered.
  r = svc.post_json("auth/login", {{"email", "A@Example.org"}, {"password", "password1"}});
  ASSERT_EQ(r.status, 200);
  const json reply = r.json_body();
  ASSERT_TRUE(reply["token"].is_string());
  EXPECT_EQ(reply["token"].get<std::string>().size(), 64u);
  const json& user = reply["user"];
  EXPECT_EQ(user["id"], 1);
  EXPECT_EQ(user["email"], "a@example.org");
  EXPECT_EQ(user["name"], "Ann");
  // is_admin is the integer 0, not a JSON boolean.
  EXPECT_EQ(user["is_admin"], 0);
  EXPECT_TRUE(user["max_file_size"].is_number_integer());
  EXPECT_TRUE(user["tts_daily_limit"].is_null());
  EXPECT_TRUE(user["created_at"].is_string());

  r = svc.call("GET", "auth/me", reply["token"]);
  ASSERT_EQ(r.status, 200);
  const json me = r.json_body();
  // auth/me answers the same user object that login gave.
  EXPECT_EQ(me["user"], user);
  for (const char* key : {"today_chars", "month_chars", "total_chars", "yandex_chars",
                          "total_bytes", "daily_limit"}) {
    EXPECT_EQ(me["usage"][key], 0) << key;
  }
}

}  // namespace
}  // namespace devsvc::test

namespace devsvc::test {
namespace {

TEST(DevServiceAuth, RegistrationChecksAddressPasswordAndDuplicates) {
  TempFolder dir;
  Running svc(dir.path(), auto_confirm());
  struct Case {
    const char* email;
    const char* password;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"short@example.org", "1234567", 400, "weak_password"},
      {"no-at-sign", "password1", 400, "bad_email"},
      {"two@@example.org", "password1", 400, "bad_email"},
      {"", "password1", 400, "bad_email"},
      {" first@example.org ", "password1", 200, nullptr},
      {"FIRST@example.org", "password2", 409, "email_exists"},
  };
  for (const Case& c : cases) {
    const Reply r = svc.post_json("auth/register",
                                  {{"email", c.email}, {"name", "N"}, {"password", c.password}});
    EXPECT_EQ(r.status, c.status) << c.email;
    if (c.error) {
      EXPECT_EQ(r.json_body()["error"], c.error) << c.email;
    } else {
      // With auto_confirm a successful registration answers a token directly.
      EXPECT_EQ(r.json_body()["token"].get<std::string>().size(), 64u);
      EXPECT_EQ(r.json_body()["user"]["email"], "first@example.org");
    }
  }
  // An unknown address gets the same answer as a wrong password.
  const Reply unknown =
      svc.post_json("auth/login", {{"email", "nobody@example.org"}, {"password", "password1"}});
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.json_body()["error"], "bad_credentials");
}

TEST(DevServiceAuth, LettersForResetAndConfirmationAreRateLimited) {
  TempFolder dir;
  Options options;
  // The admin option exposes /admin/outbox; auto_confirm is off, so registration sends a letter.
  options.admin = true;
  Running svc(dir.path(), options);
  ASSERT_EQ(svc.post_json("auth/register",
                          {{"email", "m@example.org"}, {"name", "M"}, {"password", "password1"}})
                .status,
            200);
  // Reads the letters over the admin route, in the order they were sent; the indexes below rely on
  // that order.
  const auto outbox = [&] {
    httplib::Client client(svc.url());
    return json::parse(client.Get("/admin/outbox")->body)["letters"];
  };
  ASSERT_EQ(outbox().size(), 1u);

  // Wrong password: nothing sent; right one: the confirmation again.
  Reply r = svc.post_json("auth/resend-confirmation",
                          {{"email", "m@example.org"}, {"password", "wrong-password"}});
  // A wrong password sends nothing and counts no letter.
  EXPECT_EQ(r.json_body()["error"], "bad_credentials");
  r = svc.post_json("auth/resend-confirmation",
                    {{"email", "m@example.org"}, {"password", "password1"}});
  EXPECT_EQ(r.json_body(), (json{{"ok", true}}));
  // The address is known, the next one is not: the same answer, a letter only for the first.
  EXPECT_EQ(svc.post_json("auth/forgot", {{"email", "m@example.org"}}).json_body(),
            (json{{"ok", true}}));
  EXPECT_EQ(svc.post_json("auth/forgot", {{"email", "x@example.org"}}).json_body(),
            (json{{"ok", true}}));
  const json letters = outbox();
  ASSERT_EQ(letters.size(), 3u);
  // Three letters an hour per address.
  r = svc.post_json("auth/forgot", {{"email", "m@example.org"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json_body()["error"], "rate_limited");

  // The confirmation link works; resending then says the address is confirmed.
  const std::string confirm = letters[1]["link"];
  EXPECT_EQ(svc.call("GET", confirm.substr(confirm.find("r=") + 2)).json_body(),
            (json{{"confirmed", true}}));
  EXPECT_EQ(svc.post_json("auth/resend-confirmation",
                          {{"email", "m@example.org"}, {"password", "password1"}})
                .json_body(),
            (json{{"confirmed", true}}));

  // The reset link shows a form; posting it sets the password and ends the old sessions.
  const std::string token =
      svc.post_json("auth/login", {{"email", "m@example.org"}, {"password", "password1"}})
          .json_body()["token"];
  const std::string reset = letters[2]["link"];
  const std::string code = reset.substr(reset.find("code=") + 5);
  // The code travels as a further query parameter after the route; a GET answers an HTML form.
  EXPECT_NE(svc.call("GET", "auth/reset&code=" + code).body.find("<form"), std::string::npos);
  EXPECT_EQ(svc.call("GET", "auth/reset&code=feed").status, 404);
  // A weak password is refused without using up the code: the same code succeeds in the form post
  // below.
  EXPECT_EQ(
      svc.post_json("auth/reset", {{"code", code}, {"password", "short"}}).json_body()["error"],
      "weak_password");
  // The browser form's encoding; "+" decodes to a space, so the new password is "new password".
  EXPECT_EQ(svc.call("POST", "auth/reset", "", "code=" + code + "&password=new+password",
                     "application/x-www-form-urlencoded")
                .json_body(),
            (json{{"ok", true}}));
  EXPECT_EQ(svc.call("GET", "auth/me", token).status, 401);
  EXPECT_EQ(svc.post_json("auth/login", {{"email", "m@example.org"}, {"password", "new password"}})
                .status,
            200);
  // The reset code is single use: posting it again answers 404.
  EXPECT_EQ(svc.post_json("auth/reset", {{"code", code}, {"password", "another one"}}).status, 404);
}

}  // namespace
}  // namespace devsvc::test
