/*
 * Tests how api.hpp builds service addresses, maps error replies to short codes and sends
 * requests. It runs them against a loopback FakeService scripted per route, a RawServer that sends
 * fixed bytes, and a closed port. It checks that the token goes both in the query and in a Bearer
 * header, that transport failures yield only the HTTP client's short texts, and that a body cut
 * short after a 200 is parsed as empty.
 */
#include "api/api.hpp"
#include "state/http_client_config.hpp"

#include <gtest/gtest.h>

#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/raw_server.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

TEST(ApiUrl, BuildsTheServiceAddress) {
  using T = std::optional<std::string>;
  struct Case {
    const char* server;
    const char* route;
    T token;
    const char* want;
  };
  // Any number of trailing slashes collapses to one before "api/index.php". An empty token adds no
  // token parameter. Unreserved characters pass through and the rest are percent-encoded, as in "a
  // b&r=x#y" becoming "a%20b%26r%3Dx%23y", so a token cannot add a second r parameter or a
  // fragment. An empty server leaves a bare path.
  const Case cases[] = {
      {"http://h", "auth/me", std::nullopt, "http://h/api/index.php?r=auth/me"},
      {"http://h///", "auth/me", std::nullopt, "http://h/api/index.php?r=auth/me"},
      {"http://h/base/", "docs/12/file", "tok",
       "http://h/base/api/index.php?r=docs/12/file&token=tok"},
      {"http://h", "docs", "", "http://h/api/index.php?r=docs"},
      {"http://h", "tts", "0123abcdefABCDEF-._~",
       "http://h/api/index.php?r=tts&token=0123abcdefABCDEF-._~"},
      {"http://h", "tts", "a b&r=x#y", "http://h/api/index.php?r=tts&token=a%20b%26r%3Dx%23y"},
      {"", "auth/me", std::nullopt, "/api/index.php?r=auth/me"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_api_url(c.server, c.route, c.token), c.want);
}

TEST(ApiUrl, ReadsServerUrlFromTheSettings) {
  test::CommandState s;
  // The doubled slash shows the server read from the settings goes through the same trimming as
  // build_api_url.
  s.state->inner.lock()->settings.server_url = "https://svc.example//";
  EXPECT_EQ(api_url(*s.state, "voices", "t"), "https://svc.example/api/index.php?r=voices&token=t");
}

TEST(ApiErrorCode, ServiceErrorOrHttpStatus) {
  struct Case {
    long status;
    const char* body;
    const char* want;
  };
  // A string "error" in an object body wins, even when it is empty. Otherwise the code is "http_"
  // plus the status: for HTML, a numeric error, an empty body, an array, or an object without
  // "error".
  const Case cases[] = {
      {401, R"({"error":"unauthorized"})", "unauthorized"},
      {400, R"( {"error":"bad_credentials","message":"x"} )", "bad_credentials"},
      {401, "<html><body>401</body></html>", "http_401"},
      {400, R"({"error":""})", ""},
      {500, R"({"error":5})", "http_500"},
      {502, "", "http_502"},
      {404, R"(["error"])", "http_404"},
      {409, R"({"message":"x"})", "http_409"},
  };
  for (const auto& c : cases) EXPECT_EQ(api_error_code(c.status, c.body), c.want) << c.body;
}

// The loopback service answers each route with a fixed status and body.
void script_replies(test::FakeService& service) {
  service.on("null", test::FakeReply::json("null"));
  service.on("value", test::FakeReply::json(R"({"user":{"id":7}})"));
  service.on("empty204", test::FakeReply::json("", 204));
  service.on("html200", test::FakeReply::json("<html></html>"));
  service.on("unauthorized", test::FakeReply::error(401, "unauthorized"));
  service.on("html401", test::FakeReply::json("<html></html>", 401));
  service.on("empty-error", test::FakeReply::error(400, ""));
  service.on("number-error", test::FakeReply::json(R"({"error":5})", 500));
  service.on("not-found", test::FakeReply::json("", 404));
}

TEST(ApiRequest, RepliesBecomeValuesOrErrorStrings) {
  test::FakeService service;
  script_replies(service);
  test::CommandState s;
  s.state->inner.lock()->settings.server_url = service.url() + "/";
  struct Case {
    const char* route;
    std::optional<Json> want;
    const char* want_error;
  };
  // A 2xx body must parse as JSON: "null" is a value, and an empty 204 fails with the parser's EOF
  // text, so no-content replies get no special case. Non-2xx replies take api_error_code's
  // mapping.
  const Case cases[] = {
      {"null", Json(nullptr), ""},
      {"value", Json::parse(R"({"user":{"id":7}})"), ""},
      {"empty204", std::nullopt, "EOF while parsing a value at line 1 column 0"},
      {"html200", std::nullopt, "expected value at line 1 column 1"},
      {"unauthorized", std::nullopt, "unauthorized"},
      {"html401", std::nullopt, "http_401"},
      {"empty-error", std::nullopt, ""},
      {"number-error", std::nullopt, "http_500"},
      {"not-found", std::nullopt, "http_404"},
  };
  for (const auto& c : cases) {
    auto got = api_request(*s.state, HttpMethod::Get, c.route, "tok");
    if (c.want) {
      ASSERT_TRUE(got) << c.route << ": " << got.error();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got) << c.route;
      EXPECT_EQ(got.error(), c.want_error) << c.route;
    }
  }
}

TEST(ApiRequest, SendsTokenInQueryAndHeaderAndBodyAsJson) {
  test::FakeService service;
  script_replies(service);
  test::CommandState s;
  s.state->inner.lock()->settings.server_url = service.url();

  // "tok/+1" is percent-encoded in the query ('/' to %2F, '+' to %2B) but sent raw in the Bearer
  // header. The body's keys arrive sorted.
  ASSERT_TRUE(api_request(*s.state, HttpMethod::Post, "value", "tok/+1",
                          Json{{"password", "p"}, {"email", "e@x"}}));
  auto seen = service.requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/index.php?r=value&token=tok%2F%2B1");
  EXPECT_EQ(seen.token, "tok/+1");
  EXPECT_EQ(seen.authorization, "Bearer tok/+1");
  EXPECT_EQ(seen.user_agent, kUserAgent);
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_EQ(seen.body, R"({"email":"e@x","password":"p"})");

  // Without a token, neither the query parameter nor the Authorization header is sent, and a GET
  // without a body sends an empty body.
  ASSERT_TRUE(api_request(*s.state, HttpMethod::Get, "null", std::nullopt));
  seen = service.requests().back();
  EXPECT_EQ(seen.target, "/api/index.php?r=null");
  EXPECT_EQ(seen.authorization, std::nullopt);
  EXPECT_EQ(seen.body, "");
}

// Transport failures are the client's short texts: never the URL, which carries the token.
TEST(ApiRequest, TransportFailuresCarryNeitherUrlNorToken) {
  const std::string token = "s3cr3t";
  test::CommandState s;
  struct Case {
    std::string server;
    const char* want;
  };
  // A missing scheme, a file scheme or a space in the host fail while building. Only the closed
  // port gets as far as sending. In every case the error text holds neither the URL nor the token.
  const Case cases[] = {
      {"", "builder error"},
      {"127.0.0.1:8787", "builder error"},
      {"file:///etc", "builder error"},
      {"http://127.0.0.1:" + std::to_string(test::closed_port()), "error sending request"},
      {"http://exa mple.test", "builder error"},
  };
  for (const auto& c : cases) {
    s.state->inner.lock()->settings.server_url = c.server;
    auto got = api_request(*s.state, HttpMethod::Get, "auth/me", token);
    ASSERT_FALSE(got) << c.server;
    EXPECT_EQ(got.error(), c.want) << c.server;
  }
  // A token that would split the request's header is refused before anything is sent.
  s.state->inner.lock()->settings.server_url = "http://127.0.0.1:1";
  auto got = api_request(*s.state, HttpMethod::Get, "auth/me", "t\r\nX-Evil: 1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "builder error");
}

// The time limit is the client's: a service that never answers ends in "error sending request"
// once it passes.
TEST(ApiRequest, TimeLimitIsTheClients) {
  // The server accepts the connection and never replies, so only the client's 200 ms limit ends
  // the request.
  test::RawServer silent("", /*hold_open=*/true);
  auto client = *HttpClient::build(200ms, kUserAgent);
  // Building the client directly and calling api_send shows the time limit comes from the client
  // itself, not from api_request.
  auto got = api_send(
      client, api_http_request(HttpMethod::Get, build_api_url(silent.url(), "auth/me", "s3cr3t"),
                               "s3cr3t", nullptr));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "error sending request");
}

TEST(ApiRequest, BodyCutShortAfterSuccessIsAnEmptyBody) {
  // The reply promises 50 bytes, sends 8 and closes. The status is still 200, and the partial body
  // is read as empty, so the error is the parser's EOF at column 0 rather than a transport error.
  test::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"user\":", false);
  test::CommandState s;
  s.state->inner.lock()->settings.server_url = cut.url("");
  auto got = api_request(*s.state, HttpMethod::Get, "auth/me", "t");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace zelt
