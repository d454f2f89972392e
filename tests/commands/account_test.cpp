/*
 * Tests the account commands (login, register, logout, me, get_usage, forgot_password,
 * resend_confirmation) by calling them through a command state whose server URL points at a
 * scripted FakeService. Each test then checks four things: the reply, the in-memory session and
 * user_id, the stored session.json, and the requests the service recorded. Every test builds a
 * fresh Account fixture, and sign_in_as installs an earlier session directly, so a failed command
 * can be seen to leave it untouched. The race tests hold a scripted reply with a Gate while the
 * test thread runs another command, which fixes the order of steps. The timing test uses an
 * address that drops packets and a server that never replies.
 */
#include "commands/account.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "state/library_names.hpp"
#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/hang_limit.hpp"
#include "support/raw_server.hpp"
#include "support/unanswered_port.hpp"

namespace zelt {
namespace {

using test::FakeReply;
using test::FakeRequest;
using namespace std::chrono_literals;

// Must match the password inside kLogin; expect_no_secret searches failure text for this value, so
// changing only one of them would let a leaked password pass unnoticed.
constexpr const char* kPassword = "pw-Secret-42";
// The exact body login is expected to send; recorded bodies are compared byte for byte, so key
// order matters here.
constexpr const char* kLogin = R"({"email":"a@b.c","password":"pw-Secret-42"})";
constexpr const char* kUser7 = R"({"id":7,"email":"a@b.c","name":"Ann","role":"x"})";
// The user of kUser7 as the commands return and store it: keys sorted, the unknown role member
// dropped, and absent fields filled with defaults (is_admin 0, created_at "", limits null).
constexpr const char* kUser7Json =
    R"({"created_at":"","email":"a@b.c","id":7,"is_admin":0,"max_file_size":null,"name":"Ann",)"
    R"("tts_daily_limit":null})";

// Plain concatenation with no escaping: auth_reply("tok-7") gives
// {"token":"tok-7","user":{"id":7,...}}, so a token containing a quote would produce broken JSON.
std::string auth_reply(const std::string& token, const std::string& user = kUser7) {
  return R"({"token":")" + token + R"(","user":)" + user + "}";
}

// A data directory whose serverUrl points at a scripted stand-in of the service.
struct Account : test::CommandState {
  // Declared in the derived fixture, so the base CommandState already exists when the constructor
  // body points its settings at this service.
  test::FakeService service;
  Account() {
    state->inner.lock()->settings.server_url = service.url();
    // The categories route answers an empty list by default; tests that check the sync after a
    // sign-in either override it or count the requests to it.
    service.on("GET", "categories", FakeReply::json(R"({"categories":[]})"));
  }
  // Returns a copy taken under the lock, so assertions compare a snapshot and never hold the
  // state's lock.
  Session session() const { return state->inner.lock()->session; }
  void sign_in_as(const std::string& token, std::int64_t id) {
    switch_user_library(*state, token, Json{{"id", id}, {"email", "old@b.c"}});
  }
};

// No failure text carries the password or a token.
void expect_no_secret(const std::string& text, const std::string& token = "tok-") {
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  EXPECT_EQ(text.find(token), std::string::npos) << text;
}

TEST(Login, FailuresAnswerTheErrorAndKeepTheSession) {
  struct Case {
    FakeReply reply;
    const char* want;
  };
  // The error member passes through unchanged, a non-JSON 403 becomes http_<status>, a token
  // containing CR/LF counts as no token, and a null user or an empty body yields the parser's own
  // message.
  const Case cases[] = {
      {FakeReply::error(401, "bad_credentials"), "bad_credentials"},
      {FakeReply::error(403, "not_confirmed"), "not_confirmed"},
      {FakeReply::json("<html>403 Forbidden</html>", 403), "http_403"},
      {FakeReply::json(R"({"user":{"id":7}})"), "no_token"},
      {FakeReply::json(R"({"token":"tok-x\r\nX-A: 1","user":{"id":7}})"), "no_token"},
      {FakeReply::json(R"({"token":"tok-x","user":null})"),
       "invalid type: null, expected struct User"},
      {FakeReply::json(""), "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    Account s;
    // Signing in first means a failed login has to leave tok-old and id 5 in place, not merely an
    // empty session.
    s.sign_in_as("tok-old", 5);
    // Read before the login so the byte-for-byte comparison afterwards shows that nothing was
    // written.
    const std::string session_file = s.dir.read("session.json");
    s.service.on("auth/login", c.reply);
    auto reply = s.call("login", kLogin);
    ASSERT_FALSE(reply) << c.want;
    EXPECT_EQ(reply.error(), c.want);
    expect_no_secret(reply.error());
    EXPECT_EQ(s.session().token, "tok-old");
    EXPECT_EQ(s.state->user_id.load(), 5u);
    EXPECT_EQ(s.dir.read("session.json"), session_file);
    // No categories request shows the sync runs only after a successful sign-in.
    EXPECT_TRUE(s.service.requests_for("categories").empty());
  }
}

TEST(Login, SignsInSwitchesTheLibraryAndSyncs) {
  Account s;
  s.sign_in_as("tok-old", 5);
  // Built from the server tag and user id 7, the same way as the new account's library, so the
  // seeded category c1 belongs to the account being signed into.
  const std::string index_file = "index-" + library_name(server_tag(s.service.url()), 7) + ".json";
  s.dir.write(index_file, R"({"categories":[{"id":"c1","name":"Work"}]})");
  s.service.on("auth/login", FakeReply::json(auth_reply("tok-7")));
  s.service.on("GET", "categories", FakeReply::json(R"({"categories":[{"id":3,"name":"work"}]})"));

  auto reply = s.call("login", kLogin);
  ASSERT_TRUE(reply) << reply.error();
  // The reply carries only the normalized user; the token never appears in it.
  EXPECT_EQ(*reply, std::string(R"({"user":)") + kUser7Json + "}");

  auto login = s.service.requests_for("auth/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].method, "POST");
  EXPECT_EQ(login[0].body, kLogin);
  // Login is sent with neither an Authorization header nor a token, even though tok-old is signed
  // in.
  EXPECT_FALSE(login[0].authorization);
  EXPECT_FALSE(login[0].token);
  // Another account's session is replaced without telling the service.
  EXPECT_TRUE(s.service.requests_for("auth/logout").empty());

  EXPECT_EQ(s.session().token, "tok-7");
  EXPECT_EQ(s.state->user_id.load(), 7u);
  // The token only in its sealed form.
  Json stored = Json::parse(s.dir.read("session.json"));
  EXPECT_EQ(stored["token"], sealed_token_json(test::FakeTokenProtector::sealed_form("tok-7")));
  EXPECT_EQ(stored["user"], Json::parse(kUser7Json));
  auto categories = s.service.requests_for("categories");
  ASSERT_EQ(categories.size(), 1u);
  // The sync after sign-in already uses the new token.
  EXPECT_EQ(categories[0].authorization, "Bearer tok-7");
  // The service's numeric id 3 is listed as the string "3" and replaces the seeded local category
  // c1; the index file is checked for it next.
  EXPECT_EQ(*s.call("list_categories"), R"([{"id":"3","name":"work"}])");
  EXPECT_NE(s.dir.read(index_file).find("\"3\""), std::string::npos);
}

// A login whose user id is 0 and whose sync is refused with 401 still succeeds: the token and user
// are kept, and user_id stays 0.
TEST(Login, SyncFailureAndUnusableUserIdKeepTheSignIn) {
  Account s;
  s.service.on("auth/login", FakeReply::json(auth_reply("tok-0", R"({"id":0,"email":"z"})")));
  s.service.on("GET", "categories", FakeReply::error(401, "unauthorized"));
  auto reply = s.call("login", kLogin);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(s.session().token, "tok-0");
  EXPECT_EQ(s.session().user["email"], "z");
  EXPECT_EQ(s.state->user_id.load(), 0u);
}

// The bridge's rejection names the argument and the type, never the value.
TEST(Login, MistypedPasswordIsRejectedWithoutItsValue) {
  Account s;
  // A number and an array for password are both rejected before any request is made.
  for (const char* args :
       {R"({"email":"a","password":123456789})", R"({"email":"a","password":["pw-Secret-42"]})"}) {
    auto reply = s.call("login", args);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(
        reply.error().starts_with("invalid args `password` for command `login`: "
                                  "invalid type: "))
        << reply.error();
    // The numeric value is checked separately, because expect_no_secret only looks for kPassword
    // and the token prefix.
    EXPECT_EQ(reply.error().find("123456789"), std::string::npos);
    expect_no_secret(reply.error());
  }
  EXPECT_EQ(s.call("resend_confirmation", R"({"email":"a","password":true})").error(),
            "invalid args `password` for command `resend_confirmation`: invalid type: boolean, "
            "expected a string");
  // No argument error ever reached the service.
  EXPECT_TRUE(s.service.requests().empty());
}

TEST(Register, PendingConfirmationStoresNothing) {
  struct Case {
    const char* body;
    const char* want;
  };
  // email_sent becomes false when it is missing or not a boolean ("yes"), and a token and user
  // inside a pending reply are ignored.
  const Case cases[] = {
      {R"({"pending_confirmation":true})", R"({"email_sent":false,"pending_confirmation":true})"},
      {R"({"pending_confirmation":true,"email_sent":true})",
       R"({"email_sent":true,"pending_confirmation":true})"},
      {R"({"pending_confirmation":true,"email_sent":"yes"})",
       R"({"email_sent":false,"pending_confirmation":true})"},
      {R"({"pending_confirmation":true,"token":"tok-p","user":{"id":7}})",
       R"({"email_sent":false,"pending_confirmation":true})"},
  };
  for (const auto& c : cases) {
    Account s;
    s.service.on("auth/register", FakeReply::json(c.body));
    auto reply = s.call("register", R"({"email":"a@b.c","password":"pw-Secret-42","name":"Ann"})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, c.want);
    EXPECT_FALSE(s.session().token);
    // session.json still reads as empty, so a pending registration saved nothing.
    EXPECT_EQ(s.dir.read("session.json"), "");
    EXPECT_TRUE(s.service.requests_for("categories").empty());
    auto sent = s.service.requests_for("auth/register");
    ASSERT_EQ(sent.size(), 1u);
    // The request body comes out with sorted keys (email, name, password), not in the argument
    // order.
    EXPECT_EQ(sent[0].body, R"({"email":"a@b.c","name":"Ann","password":"pw-Secret-42"})");
  }
}

TEST(Register, WithoutPendingItSignsInLikeLogin) {
  Account s;
  s.service.on("auth/register", FakeReply::json(R"({"pending_confirmation":false})"));
  // With pending_confirmation false and no token, register fails like login does; with a token and
  // user it signs in and syncs once.
  EXPECT_EQ(s.call("register", R"({"email":"a","password":"p","name":""})").error(), "no_token");
  s.service.on("auth/register",
               FakeReply::json(R"({"pending_confirmation":false,"token":"tok-7","user":)" +
                               std::string(kUser7) + "}"));
  auto reply = s.call("register", R"({"email":"a","password":"p","name":""})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, std::string(R"({"user":)") + kUser7Json + "}");
  EXPECT_EQ(s.session().token, "tok-7");
  EXPECT_EQ(s.service.requests_for("categories").size(), 1u);
}

TEST(Logout, AlwaysSignsOutAndAnswersTrue) {
  Account s;
  // With no session, logout answers true and sends nothing at all.
  EXPECT_EQ(*s.call("logout"), "true");
  EXPECT_TRUE(s.service.requests().empty());

  s.sign_in_as("tok-7", 7);
  s.service.on("auth/logout", FakeReply::json(R"({"ok":true})"));
  EXPECT_EQ(*s.call("logout"), "true");
  auto sent = s.service.requests_for("auth/logout");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].authorization, "Bearer tok-7");
  // The logout notice is a POST with an empty body that carries the old token as a Bearer header.
  EXPECT_EQ(sent[0].body, "");
  EXPECT_FALSE(s.session().token);
  EXPECT_EQ(s.state->user_id.load(), 0u);

  // The service down: still signed out.
  s.sign_in_as("tok-7", 7);
  // Nothing listens on closed_port, yet logout still answers true and stores a null token and
  // user.
  s.state->inner.lock()->settings.server_url =
      "http://127.0.0.1:" + std::to_string(test::closed_port());
  EXPECT_EQ(*s.call("logout"), "true");
  EXPECT_EQ(s.session(), Session{});
  EXPECT_EQ(Json::parse(s.dir.read("session.json")), Json::parse(R"({"token":null,"user":null})"));
}

// A sign-out takes effect here before the service is told: a service that takes the request
// and never answers finds the session already ended, stored and the signed-out library current.
TEST(Logout, SignsOutBeforeTellingTheService) {
  Account s;
  s.sign_in_as("tok-7", 7);
  // A snapshot of the session, user_id and stored file, taken at the moment the logout request
  // reaches the service.
  struct Seen {
    std::optional<std::string> token;
    std::uint64_t user_id;
    Json stored;
  };
  std::promise<Seen> seen;
  // The handler runs while the logout is in progress, so what it reads shows the state the command
  // left before notifying the service.
  s.service.on("auth/logout", [&](const FakeRequest&) {
    seen.set_value(
        Seen{s.session().token, s.state->user_id.load(), Json::parse(s.dir.read("session.json"))});
    FakeReply silent = FakeReply::json("{}");
    silent.delay = std::chrono::hours(1);  // ends when the service goes away
    return silent;
  });
  EXPECT_EQ(*s.call("logout"), "true");
  // Blocks until the handler has run, so the checks below see its snapshot whether or not logout
  // returned first.
  const Seen at_the_service = seen.get_future().get();
  EXPECT_EQ(at_the_service.token, std::nullopt);
  EXPECT_EQ(at_the_service.user_id, 0u);
  EXPECT_EQ(at_the_service.stored, Json::parse(R"({"token":null,"user":null})"));
  const auto sent = s.service.requests_for("auth/logout");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].authorization, "Bearer tok-7");
  EXPECT_EQ(s.session(), Session{});
}

// The expected me reply for the first case: the service's user and usage normalized into a fixed
// key order, with missing members filled with defaults.
constexpr const char* kMe7 =
    R"({"user":{"id":7,"email":"a@b.c","name":"New","is_admin":0,"max_file_size":null,)"
    R"("tts_daily_limit":100,"created_at":"2024"},"usage":{"today_chars":1,"month_chars":2,)"
    R"("total_chars":3,"yandex_chars":0,"total_bytes":4,"daily_limit":100}})";
constexpr const char* kCached7 =
    R"({"user":{"id":7,"email":"old@b.c","name":"","is_admin":0,"max_file_size":null,)"
    R"("tts_daily_limit":null,"created_at":""},"usage":{"today_chars":0,"month_chars":0,)"
    R"("total_chars":0,"yandex_chars":0,"total_bytes":0,"daily_limit":0}})";

TEST(Me, AnswersTheServiceTheCachedUserOrSignsOut) {
  struct Case {
    FakeReply reply;
    const char* want_me;
    const char* want_usage;
    bool signed_out;
  };
  const Case cases[] = {
      {FakeReply::json(
           R"({"user":{"created_at":"2024","tts_daily_limit":100,"name":"New","email":"a@b.c",)"
           R"("id":7},"usage":{"daily_limit":100,"total_bytes":4,"total_chars":3,)"
           R"("month_chars":2,"today_chars":1}})"),
       kMe7,
       R"({"today_chars":1,"month_chars":2,"total_chars":3,"yandex_chars":0,)"
       R"("total_bytes":4,"daily_limit":100})",
       false},
      // A 401 ends the session whatever it says; another 4xx only with exactly "unauthorized".
      {FakeReply::error(401, "unauthorized"), "null", "null", true},
      {FakeReply::json("<html>401</html>", 401), "null", "null", true},
      {FakeReply::error(401, "Unauthorized"), "null", "null", true},
      {FakeReply::error(401, "token_expired"), "null", "null", true},
      {FakeReply::error(403, "unauthorized"), "null", "null", true},
      {FakeReply::error(403, "Unauthorized"), kCached7, "null", false},
      {FakeReply::error(400, " unauthorized"), kCached7, "null", false},
      {FakeReply::json("<html>403</html>", 403), kCached7, "null", false},
      // A failing service never ends it, whatever its body says.
      {FakeReply::error(500, "unauthorized"), kCached7, "null", false},
      {FakeReply::error(503, "unauthorized"), kCached7, "null", false},
      {FakeReply::error(500, "server_error"), kCached7, "null", false},
      {FakeReply::json("{\"user\":{\"id\":\"7\"}}"), kCached7, "null", false},
  };
  for (const auto& c : cases) {
    Account s;
    s.sign_in_as("tok-7", 7);
    s.service.on("auth/me", c.reply);
    // get_usage first: it never signs out.
    EXPECT_EQ(*s.call("get_usage"), c.want_usage);
    EXPECT_EQ(s.session().token, "tok-7");
    EXPECT_EQ(*s.call("me"), c.want_me);
    // The session ends exactly in the cases marked signed_out.
    EXPECT_EQ(!s.session().token, c.signed_out) << c.want_me;
    if (c.signed_out) {
      EXPECT_EQ(s.state->user_id.load(), 0u);
      EXPECT_EQ(Json::parse(s.dir.read("session.json")),
                Json::parse(R"({"token":null,"user":null})"));
      EXPECT_EQ(*s.call("me"), "null");  // no token: no request
      // get_usage and the first me each sent one auth/me request; the second me, having no token,
      // sent none.
      EXPECT_EQ(s.service.requests_for("auth/me").size(), 2u);
    }
    auto sent = s.service.requests_for("auth/me");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].authorization, "Bearer tok-7");
    // The token appears both in the Bearer header and in the request's recorded token field.
    EXPECT_EQ(sent[0].token, "tok-7");
  }
}

TEST(Me, OfflineAnswersTheCachedUserOrNull) {
  Account s;
  // With no session, me and get_usage answer null and send nothing.
  EXPECT_EQ(*s.call("me"), "null");
  EXPECT_EQ(*s.call("get_usage"), "null");
  EXPECT_TRUE(s.service.requests().empty());

  // With a session but an unreachable server, me answers the cached user.
  s.state->inner.lock()->settings.server_url =
      "http://127.0.0.1:" + std::to_string(test::closed_port());
  s.sign_in_as("tok-7", 7);
  EXPECT_EQ(*s.call("me"), kCached7);
  // A cached user that is null, a string, or has a string id cannot be answered, so me gives null
  // but keeps the token.
  for (Json cached : {Json(nullptr), Json("user"), Json{{"id", "7"}}}) {
    s.state->inner.lock()->session.user = cached;
    EXPECT_EQ(*s.call("me"), "null") << cached.dump();
  }
  EXPECT_EQ(s.session().token, "tok-7");
}

// The page's start waits for `me`, and a sign-out for its notice to the service: an address that
// drops every packet, and a service that takes the connection and never replies, give way within
// seconds (the request's own limit is 3 s), not after the client's whole minute. `me` answers the
// cached user and keeps the session; the sign-out has taken effect all the same.
TEST(StartAndSignOut, AServiceThatNeverAnswersGivesWayQuickly) {
  struct Case {
    const char* command;
    const char* reply;
    bool signed_in_after;
  };
  // me keeps the session and answers the cached user; logout ends it and answers true.
  const Case cases[] = {{"me", kCached7, true}, {"logout", "true", false}};
  test::UnansweredPort dropping;
  test::RawServer silent("", /*hold_open=*/true);
  for (const Case& c : cases) {
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(dropping.port()), silent.url("")}) {
      SCOPED_TRACE(std::string(c.command) + " at " + url);
      Account s;
      s.state->inner.lock()->settings.server_url = url;
      s.sign_in_as("tok-7", 7);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(*s.call(c.command), c.reply);
      // The 20 s bound allows generous slack over the 3 s request limit while still failing if the
      // client's full minute elapsed.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
      EXPECT_EQ(s.session().token.has_value(), c.signed_in_after);
    }
  }
}

TEST(Letters, SentWithoutTokenAndAnsweredAsTheServiceSays) {
  Account s;
  s.sign_in_as("tok-7", 7);
  s.service.on("auth/forgot", FakeReply::json(R"({"ok":true})"));
  s.service.on("auth/resend-confirmation", FakeReply::json(R"({"ok":true,"confirmed":true})"));
  // The email is forwarded exactly as given, spaces and case included; {"ok":true} becomes true,
  // while resend_confirmation passes the service's body through.
  EXPECT_EQ(*s.call("forgot_password", R"({"email":" A@b.c "})"), "true");
  EXPECT_EQ(*s.call("resend_confirmation", R"({"email":"a@b.c","password":"pw-Secret-42"})"),
            R"({"ok":true,"confirmed":true})");
  auto forgot = s.service.requests_for("auth/forgot");
  auto resend = s.service.requests_for("auth/resend-confirmation");
  ASSERT_EQ(forgot.size(), 1u);
  ASSERT_EQ(resend.size(), 1u);
  EXPECT_EQ(forgot[0].body, R"({"email":" A@b.c "})");
  EXPECT_EQ(resend[0].body, kLogin);
  for (const auto& r : {forgot[0], resend[0]}) {
    EXPECT_EQ(r.method, "POST");
    // These letters go out without an Authorization header or token, even while signed in.
    EXPECT_FALSE(r.authorization);
    EXPECT_FALSE(r.token);
  }

  s.service.on("auth/forgot", FakeReply::json(""));
  // An empty body yields the parser's message, and an error status yields its error member;
  // neither failure touches the session.
  EXPECT_EQ(s.call("forgot_password", R"({"email":""})").error(),
            "EOF while parsing a value at line 1 column 0");
  s.service.on("auth/forgot", FakeReply::error(429, "rate_limited"));
  EXPECT_EQ(s.call("forgot_password", R"({"email":"a"})").error(), "rate_limited");
  s.service.on("auth/resend-confirmation", FakeReply::error(503, "mail_unavailable"));
  auto failed = s.call("resend_confirmation", kLogin);
  EXPECT_EQ(failed.error(), "mail_unavailable");
  EXPECT_EQ(s.session().token, "tok-7");
}

// Holds a scripted reply until the test lets it go.
struct Gate {
  // Set by the scripted handler once the request has reached it.
  std::promise<void> arrived;
  std::promise<void> release;
  // Shared so the handler thread can wait on release while the test thread sets it.
  std::shared_future<void> released = release.get_future().share();
  void wait_arrived() {
    // Bounded by kHangLimit so a request that never arrives fails the test instead of hanging; the
    // ASSERT returns only from this helper.
    ASSERT_EQ(arrived.get_future().wait_for(test::kHangLimit), std::future_status::ready);
  }
};

// A sign-in that lands while `me` waits on the service keeps its session when the old token's
// refusal arrives.
TEST(MeRace, RefusalOfAnOldTokenKeepsANewerSession) {
  Account s;
  s.sign_in_as("tok-old", 5);
  Gate gate;
  s.service.on("auth/me", [&](const FakeRequest&) {
    gate.arrived.set_value();
    // Holds the refusal of tok-old until the login below has finished.
    gate.released.wait_for(test::kHangLimit);
    return FakeReply::error(401, "unauthorized");
  });
  s.service.on("auth/login", FakeReply::json(auth_reply("tok-new")));
  // me runs on its own thread so the test thread can sign in while me is held.
  auto me = std::async(std::launch::async, [&] { return s.call("me"); });
  gate.wait_arrived();
  ASSERT_TRUE(s.call("login", kLogin));
  gate.release.set_value();
  // me still answers null for the refused old token, but the newer session (tok-new, id 7)
  // survives it.
  EXPECT_EQ(*me.get(), "null");
  EXPECT_EQ(s.session().token, "tok-new");
  EXPECT_EQ(s.state->user_id.load(), 7u);
}

// A sign-in still waiting on the service when the settings move to another service keeps
// nothing: the old service's token and user are never installed under the new address.
TEST(LoginRace, AChangeOfServerWhileTheServiceAnswersInstallsNothing) {
  Account s;
  test::FakeService other;
  // Seeds a document in the library that user 7 would get on the other server, so an installed
  // sign-in would make it appear in index.docs.
  s.dir.write("index-" + library_name(server_tag(other.url()), 7) + ".json",
              R"({"docs":[{"id":"on-other"}]})");
  Gate gate;
  s.service.on("auth/login", [&](const FakeRequest&) {
    gate.arrived.set_value();
    gate.released.wait_for(test::kHangLimit);
    return FakeReply::json(auth_reply("tok-7"));
  });
  auto login = std::async(std::launch::async, [&] { return s.call("login", kLogin); });
  gate.wait_arrived();
  // The server is changed through get_settings and set_settings while the login is held at the
  // service.
  Json settings = Json::parse(*s.call("get_settings"));
  settings["serverUrl"] = other.url();
  ASSERT_TRUE(s.call("set_settings", Json{{"settings", settings}}.dump()));
  gate.release.set_value();

  const Reply reply = login.get();
  // Whether it comes back as a reply or as an error, the login's answer must be account_changed.
  EXPECT_EQ(reply ? *reply : reply.error(), "account_changed");
  EXPECT_EQ(s.session(), Session{});
  EXPECT_EQ(s.state->user_id.load(), 0u);
  EXPECT_TRUE(s.state->inner.lock()->index.docs.empty());
  // No file names the account: a save writes only what its change touched, so the session file
  // of this first start may not exist yet.
  if (const std::string stored = s.dir.read("session.json"); !stored.empty()) {
    EXPECT_EQ(Json::parse(stored), Json::parse(R"({"token":null,"user":null})"));
  }
  // Nothing was sent to the new server, and no sync followed on the old one.
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(s.service.requests_for("categories").empty());
}

}  // namespace
}  // namespace zelt
