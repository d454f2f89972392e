#include "api/http_client.hpp"
#include "state/http_client_config.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include <httplib.h>

#include "support/child_listener.hpp"
#include "support/connect_proxy.hpp"
#include "support/fake_service.hpp"
#include "support/hang_limit.hpp"
#include "support/own_network.hpp"
#include "support/raw_server.hpp"
#include "support/scripted_resolver.hpp"
#include "support/temp_dir.hpp"
#include "util/percent_encode.hpp"
#include "util/unique_fd.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

// A request's whole-request limit, unless the test is about that limit: only a hang meets it.
HttpClient client(std::chrono::milliseconds timeout = test::kHangLimit) {
  return *HttpClient::build(timeout, kUserAgent);
}

constexpr const char* kOk = "{\"ok\":true}";

test::FakeReply redirect(int status, const std::string& location) {
  test::FakeReply reply;
  reply.status = status;
  reply.headers = {{"Location", location}};
  return reply;
}

HttpRequest request(HttpMethod method, std::string url, std::optional<std::string> token = {},
                    std::optional<std::string> body = {}) {
  HttpRequest req;
  req.method = method;
  req.url = std::move(url);
  req.bearer_token = std::move(token);
  req.body = std::move(body);
  if (req.body) req.content_type = "application/json";
  return req;
}

TEST(HttpClient, SendsMethodHeadersAndBody) {
  test::FakeService server;
  server.on("x", test::FakeReply::json(kOk));
  struct Case {
    HttpMethod method;
    std::optional<std::string> token;
    std::optional<std::string> body;
    std::string want_method;
    std::optional<std::string> want_auth;
  };
  const Case cases[] = {
      {HttpMethod::Get, std::nullopt, std::nullopt, "GET", std::nullopt},
      {HttpMethod::Get, "abc123", std::nullopt, "GET", "Bearer abc123"},
      {HttpMethod::Post, "xyz", R"({"a":1})", "POST", "Bearer xyz"},
      {HttpMethod::Put, "t", R"({"name":"x"})", "PUT", "Bearer t"},
      {HttpMethod::Delete, "t", std::nullopt, "DELETE", "Bearer t"},
      {HttpMethod::Post, std::nullopt, std::nullopt, "POST", std::nullopt},
  };
  for (const auto& c : cases) {
    auto res =
        client().send(request(c.method, server.url() + "/api/index.php?r=x", c.token, c.body));
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, kOk);
    EXPECT_TRUE(res->body_complete);
    auto seen = server.requests().back();
    EXPECT_EQ(seen.method, c.want_method);
    EXPECT_EQ(seen.user_agent, kUserAgent);
    EXPECT_EQ(seen.authorization, c.want_auth) << c.want_method;
    EXPECT_EQ(seen.body, c.body.value_or(""));
    if (c.body) {
      EXPECT_EQ(seen.content_type, "application/json");
    }
  }
}

// An empty token still sends its header, with nothing after "Bearer ".
TEST(HttpClient, EmptyTokenSendsBareBearer) {
  test::RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnull", false);
  auto res = client().send(request(HttpMethod::Get, raw.url("/x"), ""));
  ASSERT_TRUE(res) << res.error();
  EXPECT_NE((raw.last_request() + "\r\n").find("\r\nAuthorization: Bearer \r\n"), std::string::npos)
      << raw.last_request();
}

TEST(HttpClient, SendsMultipartForm) {
  test::FakeService server;
  auto req = request(HttpMethod::Post, server.url() + "/up", "t");
  req.multipart = {{"title", "Book", std::nullopt, std::nullopt},
                   {"file", std::string("%PDF\0x", 6), "l1.pdf", "application/pdf"}};
  auto res = client().send(req);
  ASSERT_TRUE(res) << res.error();
  // Parts come back ordered by name.
  auto parts = server.requests().back().parts;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, "l1.pdf");
  EXPECT_EQ(parts[0].content_type, "application/pdf");
  EXPECT_EQ(parts[0].content, std::string("%PDF\0x", 6));
  EXPECT_EQ(parts[1].name, "title");
  EXPECT_EQ(parts[1].content, "Book");
}

TEST(HttpClient, BodySinkReceivesASuccessfulBody) {
  test::FakeService server;
  server.on_path("/f", test::FakeReply::json(kOk));
  server.on_path("/missing", test::FakeReply::error(404, "not_found"));
  std::string sunk;
  auto req = request(HttpMethod::Get, server.url() + "/f");
  req.body_sink = [&](std::string_view piece) {
    sunk.append(piece);
    return true;
  };
  auto res = client().send(req);
  ASSERT_TRUE(res);
  EXPECT_EQ(sunk, kOk);
  EXPECT_TRUE(res->body.empty());

  // An error reply's body stays with the reply, where its error code is read.
  sunk.clear();
  req.url = server.url() + "/missing";
  res = client().send(req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "{\"error\":\"not_found\"}");
  EXPECT_EQ(sunk, "");
}

// Every failure is one of three short texts; none carries the URL, the token or a header.
TEST(HttpClient, FailuresAreShortTextsWithoutUrlOrToken) {
  test::RawServer silent("", /*hold_open=*/true);
  const std::string secret = "s3cr3t-token";
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port());
  struct Case {
    std::string url;
    std::optional<std::string> token;
    std::chrono::milliseconds timeout;
    std::string_view want;
  };
  const Case cases[] = {
      {"", secret, 10s, kBuilderError},
      {"not a url/api/index.php?r=me&token=" + secret, secret, 10s, kBuilderError},
      {"/api/index.php?r=me", secret, 10s, kBuilderError},
      {"ftp://127.0.0.1/api?token=" + secret, secret, 10s, kBuilderError},
      {"http://", secret, 10s, kBuilderError},
      {"http://:80/api?token=" + secret, secret, 10s, kBuilderError},
      {"http://127.0.0.1:1/x", "line\r\nX-Injected: 1", 10s, kBuilderError},
      {"http://127.0.0.1:1/x", std::string("nul\0x", 5), 10s, kBuilderError},
      {closed + "/api/index.php?r=me&token=" + secret, secret, 10s, kSendError},
      {silent.url("/api/index.php?r=me&token=" + secret), secret, 300ms, kSendError},
  };
  for (const auto& c : cases) {
    auto res = client(c.timeout).send(request(HttpMethod::Get, c.url, c.token));
    ASSERT_FALSE(res) << c.url;
    EXPECT_EQ(res.error(), c.want) << c.url;
    EXPECT_EQ(res.error().find(secret), std::string::npos);
  }
}

// A request's own limit shortens the client's and never lengthens it: a service that takes the
// connection and never replies ends the request at the shorter of the two.
TEST(HttpClient, ARequestsOwnLimitOnlyShortensTheClients) {
  test::RawServer silent("", /*hold_open=*/true);
  for (auto [client_limit, own_limit] : {std::pair{60000ms, 300ms}, std::pair{300ms, 60000ms}}) {
    HttpRequest req = request(HttpMethod::Get, silent.url("/api/index.php?r=voices"));
    req.timeout = own_limit;
    const auto start = std::chrono::steady_clock::now();
    auto res = client(client_limit).send(req);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), kSendError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // far below either minute
  }
}

TEST(HttpClient, BodyCutShortKeepsStatusWithEmptyBody) {
  test::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":", false);
  auto res = client().send(request(HttpMethod::Get, cut.url()));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  EXPECT_FALSE(res->body_complete);

  // The body never ends: the time limit ends it, and it must pass after the status arrived. A
  // busy machine may not bring the status within a short limit, so the limit grows until it does.
  test::RawServer slow("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n{", true);
  for (auto limit = 300ms; limit <= 20s; limit *= 2) {
    res = client(limit).send(request(HttpMethod::Get, slow.url()));
    if (res || res.error() != kSendError) break;
  }
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 404);
  EXPECT_FALSE(res->body_complete);
}

TEST(HttpClient, RedirectsKeepCredentialsOnlyOnTheSameOrigin) {
  test::FakeService other, first;
  other.on_path("/elsewhere", test::FakeReply::json(kOk));
  first.on_path("/to-other", redirect(302, other.url() + "/elsewhere"));
  first.on_path("/to-self", redirect(307, "/landed"));
  first.on_path("/see-other", redirect(303, "/after-post"));
  first.on_path("/landed", test::FakeReply::json(kOk));
  first.on_path("/after-post", test::FakeReply::json(kOk));

  auto res = client().send(request(HttpMethod::Get, first.url() + "/to-self", "tok"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->body, kOk);
  EXPECT_EQ(first.requests().back().path, "/landed");
  EXPECT_EQ(first.requests().back().authorization, "Bearer tok");

  res = client().send(request(HttpMethod::Get, first.url() + "/to-other", "tok"));
  ASSERT_TRUE(res) << res.error();
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests().back().path, "/elsewhere");
  EXPECT_EQ(other.requests().back().authorization, std::nullopt);

  res = client().send(request(HttpMethod::Post, first.url() + "/see-other", {}, "{}"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(first.requests().back().method, "GET");
  EXPECT_EQ(first.requests().back().path, "/after-post");
  EXPECT_EQ(first.requests().back().body, "");
}

TEST(HttpClient, RedirectsThatCannotBeFollowed) {
  test::FakeService server;
  server.on_path("/loop", redirect(302, "/loop"));
  server.on_path("/file", redirect(302, "file:///etc/passwd"));
  server.on_path("/ftp", redirect(301, "ftp://127.0.0.1/x"));
  for (const char* path : {"/loop", "/file", "/ftp"}) {
    auto res = client().send(request(HttpMethod::Get, server.url() + path, "tok"));
    ASSERT_FALSE(res) << path;
    EXPECT_EQ(res.error(), kRedirectError) << path;
  }
}

TEST(HttpClient, RedirectRulesForBodiesAndTls) {
  struct Case {
    const char* first;
    const char* from;
    const char* to;
    bool resends_body;
    bool permitted;
  };
  const Case cases[] = {
      {"https://a.example/x", "https://a.example/x", "https://a.example/y", true, true},
      {"https://a.example/x", "https://a.example/x", "https://b.example/y", false, true},
      {"https://a.example/x", "https://a.example/x", "https://b.example/y", true, false},
      {"https://a.example/x", "https://a.example/x", "https://a.example:8443/y", true, false},
      {"https://a.example/x", "https://a.example/x", "http://a.example/y", false, false},
      {"https://a.example/x", "https://b.example/x", "http://a.example/y", false, false},
      {"http://a.example/x", "http://a.example/x", "https://a.example/y", false, true},
      {"http://a.example/x", "http://a.example/x", "https://a.example/y", true, false},
      {"http://a.example/x", "https://b.example/x", "http://b.example/y", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(redirect_permitted(c.first, c.from, c.to, c.resends_body), c.permitted)
        << c.from << " -> " << c.to << (c.resends_body ? " with body" : "");
}

TEST(HttpClient, ABodyIsNeverSentAgainToAnotherOrigin) {
  test::FakeService other, first;
  other.on_path("/elsewhere", test::FakeReply::json(kOk));
  first.on_path("/login", redirect(307, other.url() + "/elsewhere"));
  first.on_path("/moved", redirect(308, "/landed"));
  first.on_path("/landed", test::FakeReply::json(kOk));
  auto res = client().send(
      request(HttpMethod::Post, first.url() + "/login", {}, "{\"password\":\"secret\"}"));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), kRedirectError);
  EXPECT_TRUE(other.requests().empty());
  // Within the same origin the body follows.
  res = client().send(request(HttpMethod::Post, first.url() + "/moved", {}, "{\"a\":1}"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(first.requests().back().body, "{\"a\":1}");
}

TEST(HttpClient, AReplyOverTheMemoryCapFailsWithBoundedMemory) {
  test::FakeService server;
  server.on_path("/huge", test::FakeReply::json(std::string(kMaxBodyInMemory + 1, 'x')));
  server.on_path("/huge-error", test::FakeReply::json(std::string(kMaxBodyInMemory + 1, 'x'), 500));
  server.on_path("/fits", test::FakeReply::json(std::string(kMaxBodyInMemory, 'x')));
  // A time limit far above the work: a slow machine must not turn the cap into a cut body.
  const auto unhurried = client(30min);
  for (const char* path : {"/huge", "/huge-error"}) {
    auto res = unhurried.send(request(HttpMethod::Get, server.url() + path));
    ASSERT_FALSE(res) << path;
    EXPECT_EQ(res.error(), kTooLargeError) << path;
  }
  auto fits = unhurried.send(request(HttpMethod::Get, server.url() + "/fits"));
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->body.size(), kMaxBodyInMemory);
  // A sink takes a body of any size; the cap is for bodies kept in memory.
  std::size_t streamed = 0;
  auto sunk = request(HttpMethod::Get, server.url() + "/huge");
  sunk.body_sink = [&](std::string_view piece) {
    streamed += piece.size();
    return true;
  };
  auto through = unhurried.send(sunk);
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(streamed, kMaxBodyInMemory + 1);
  EXPECT_TRUE(through->body.empty());
}

TEST(HttpClient, PercentEncodeLeavesUnreservedBytes) {
  EXPECT_EQ(percent_encode("abcDEF0123456789-._~"), "abcDEF0123456789-._~");
  EXPECT_EQ(percent_encode("a b&c=d/é+"), "a%20b%26c%3Dd%2F%C3%A9%2B");
  EXPECT_TRUE(is_valid_header_value("tok en\tx\x80"));
  EXPECT_FALSE(is_valid_header_value("a\nb"));
  EXPECT_FALSE(is_valid_header_value("a\x7f"));
}

// Only the final reply's header fields are kept: a redirect's own never pass for the answer's.
TEST(HttpClient, HeadersOfTheFinalReply) {
  test::FakeService server;
  test::FakeReply hop = redirect(302, "/final");
  hop.headers.emplace_back("x-tts-format", "wrong");
  hop.headers.emplace_back("x-hop", "1");
  test::FakeReply final_reply = test::FakeReply::json(kOk);
  final_reply.headers.emplace_back("X-TTS-Format", "  mp3 ");
  server.on_path("/start", hop);
  server.on_path("/final", final_reply);
  auto res = client().send(request(HttpMethod::Get, server.url() + "/start"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->header("x-tts-format"), "mp3");
  EXPECT_EQ(res->header("x-hop"), std::nullopt);
  EXPECT_EQ(res->header("Content-Type"), "application/json");
}

TEST(HttpClient, ErrorBodyLimit) {
  test::FakeService server;
  server.on_path("/e", test::FakeReply::json(R"({"error":"long_enough_to_cut"})", 500));
  auto req = request(HttpMethod::Get, server.url() + "/e");
  req.max_error_body = 10;
  auto res = client().send(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 500);
  EXPECT_FALSE(res->body_complete);
  EXPECT_EQ(res->body, "");
  req.max_error_body = 1000;
  res = client().send(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_TRUE(res->body_complete);
  EXPECT_EQ(res->body, R"({"error":"long_enough_to_cut"})");
}

// The other account of the tests below: any uid but ours; root can switch to it.
constexpr uid_t kOtherUid = 54321;
constexpr const char* kPassword = R"({"password":"do-not-leak-this"})";

// Whether the client looks the listeners up before connecting, or leaves the check on the
// connection alone to decide.
struct TableMode {
  const char* name;
  bool empty;
};
constexpr TableMode kTableModes[] = {{"with the listeners looked up", false},
                                     {"on the connection check alone", true}};

HttpClient client_reading(const TableMode& mode,
                          std::chrono::milliseconds timeout = test::kHangLimit) {
  if (!mode.empty) return client(timeout);
  return *HttpClient::build(timeout, kUserAgent, ListenerLookup::Skipped);
}

// Sets environment variables (none: removes them) for a test's time, then puts back what was.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::map<std::string, std::optional<std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      old_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : old_) set(name, value);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> old_;
};

// The host parts of URLs that reach this machine through an address that is not loopback: each
// such address of its interfaces (a link-local one with its scope), and its host name.
std::vector<std::string> this_machines_hosts() {
  std::vector<std::string> hosts;
  for (const auto& a : test::this_machines_addresses()) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, text, sizeof text);
      hosts.emplace_back(text);
      continue;
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    char zone[IF_NAMESIZE] = {};
    const bool scoped = in6.sin6_scope_id != 0 && ::if_indextoname(in6.sin6_scope_id, zone);
    hosts.push_back("[" + std::string(text) + (scoped ? "%25" + std::string(zone) : "") + "]");
  }
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') hosts.emplace_back(name);
  return hosts;
}

constexpr const char* kViaProxy =
    "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"via\":\"proxy\"}";

// The environment of a test where `variable` (and, when given, a second one) names `proxy` and
// no other proxy variable is set.
std::map<std::string, std::optional<std::string>> only_proxy(
    const std::string& variable, const std::string& proxy,
    const std::optional<std::string>& second = std::nullopt) {
  std::map<std::string, std::optional<std::string>> values;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    values[name] = std::nullopt;
  values[variable] = proxy;
  if (second) values[*second] = proxy;
  return values;
}

// Every way another account may bind the service's port against every spelling of a loopback
// service address: nothing is sent to it. Where the socket takes the connection the request
// fails with kServiceNotYours; the listeners looked up first already keep curl from connecting,
// and the check on the connection refuses it alone. The same sockets of our own uid hear the
// request.
TEST(HttpClient, NothingReachesAnotherUsersLoopbackListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  constexpr const char* kHosts[] = {"127.0.0.1", "localhost", "127.0.0.2", "[::ffff:127.0.0.1]",
                                    "0.0.0.0",   "127.1",     "[::1]"};
  constexpr std::size_t kLocalhost = 1, kV4Loopback = 0, kV6Loopback = 6;
  struct Shape {
    test::BindShape bind;
    const char* takes;  // per host above: 'y' when a connection there reaches the socket
  };
  const Shape shapes[] = {
      {{"127.0.0.1"}, "y?nyyyn"},
      {{"0.0.0.0"}, "y?yyyyn"},
      {{"::", false}, "y?yyyyy"},
      {{"::", true}, "n?nnnny"},
      {{"::1", false}, "n?nnnny"},
      {{"::1", true}, "n?nnnny"},
      {{"::ffff:0.0.0.0", false}, "y?yyyyn"},
      {{"::ffff:127.0.0.1", false}, "y?nyyyn"},
  };
  bool without_ipv6 = false;
  for (const auto& shape : shapes) {
    std::string takes = shape.takes;
    // curl itself names localhost 127.0.0.1 and ::1, and tries both.
    takes[kLocalhost] = takes[kV4Loopback] == 'y' || takes[kV6Loopback] == 'y' ? 'y' : 'n';
    const int reached = static_cast<int>(std::count(takes.begin(), takes.end(), 'y'));
    const std::string name = std::string(shape.bind.address) + (shape.bind.v6only ? " v6only" : "");
    for (const auto& mode : kTableModes) {
      test::ChildListener theirs(kOtherUid, shape.bind);
      if (theirs.port() == 0 && std::strchr(shape.bind.address, ':') != nullptr) {
        without_ipv6 = true;
        continue;
      }
      ASSERT_NE(theirs.port(), 0) << name;
      const auto http = client_reading(mode);
      for (std::size_t h = 0; h < std::size(kHosts); ++h) {
        const std::string url = "http://" + std::string(kHosts[h]) + ":" +
                                std::to_string(theirs.port()) + "/api/index.php?r=login";
        auto res = http.send(request(HttpMethod::Post, url, "token", kPassword));
        ASSERT_FALSE(res) << name << " " << url;
        EXPECT_EQ(res.error(), takes[h] == 'y' ? kServiceNotYours : kSendError)
            << name << " " << url << " " << mode.name;
      }
      const auto heard = theirs.stop();
      EXPECT_EQ(heard.bytes, 0) << name << " " << mode.name;
      // Looked up first, curl never connects; alone, the check meets each connection made.
      EXPECT_EQ(heard.connections, mode.empty ? reached : 0) << name << " " << mode.name;
    }
    test::ChildListener ours(::geteuid(), shape.bind);
    if (ours.port() == 0) continue;
    for (const char* host : kHosts) {
      const std::string url =
          "http://" + std::string(host) + ":" + std::to_string(ours.port()) + "/api";
      auto res = client().send(request(HttpMethod::Post, url, "token", kPassword));
      ASSERT_FALSE(res) << name << " " << url;
      EXPECT_EQ(res.error(), kSendError) << name << " " << url;  // read, closed, no reply
    }
    const auto heard = ours.stop();
    EXPECT_EQ(heard.connections, reached) << name;
    EXPECT_GT(heard.bytes, 0) << name;
  }
  if (without_ipv6) GTEST_SKIP() << "no IPv6 loopback here: only the IPv4 shapes were tried";
}

// Another account's IPv6-only socket on :: beside the user's own service on 127.0.0.1, which the
// kernel allows: it takes no IPv4 connection, so every request by an IPv4 address, or by
// localhost once ::1 is turned away, reaches the user's service; an IPv6 one is refused.
TEST(HttpClient, AnotherUsersIpv6OnlySocketLeavesTheUsersOwnServiceReachable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // The kernel gives theirs a port that is free on ::, which another process may hold on
  // 127.0.0.1 (a test beside this one, any program): a taken port means another pair.
  std::optional<test::ChildListener> theirs, ours;
  constexpr int kTries = 20;
  for (int tries = 0; tries < kTries && !(ours && ours->port() != 0); ++tries) {
    ours.reset();
    theirs.emplace(kOtherUid, test::BindShape{"::", true});
    if (theirs->port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
    ours.emplace(::geteuid(), test::BindShape{"127.0.0.1"}, theirs->port());
  }
  ASSERT_NE(ours->port(), 0) << "127.0.0.1 was taken on each of " << kTries << " ports";
  const std::string port = std::to_string(theirs->port());
  struct Case {
    const char* host;
    std::string_view want;
  };
  const Case cases[] = {{"127.0.0.1", kSendError},  // read, closed, no reply
                        {"localhost", kSendError},
                        {"0.0.0.0", kSendError},
                        {"[::1]", kServiceNotYours}};
  for (const auto& mode : kTableModes)
    for (const auto& c : cases) {
      if (mode.empty && std::string_view(c.host) == "localhost") continue;  // ::1 first, refused
      const auto res = client_reading(mode).send(request(
          HttpMethod::Post, "http://" + std::string(c.host) + ":" + port + "/api", "t", kPassword));
      ASSERT_FALSE(res) << c.host << " " << mode.name;
      EXPECT_EQ(res.error(), c.want) << c.host << " " << mode.name;
    }
  // Ours first: its child holds a copy of the other child's pipe, which ends that one.
  EXPECT_EQ(ours->stop().connections, 5);
  EXPECT_EQ(theirs->stop().bytes, 0);
}

// A redirect into another user's listener is refused the same way.
TEST(HttpClient, ARedirectToAnotherUsersLoopbackListenerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  for (const auto& mode : kTableModes) {
    test::ChildListener listener(kOtherUid, {"127.0.0.1"});
    ASSERT_NE(listener.port(), 0);
    test::FakeService server;
    server.on_path("/away",
                   redirect(302, "http://127.0.0.1:" + std::to_string(listener.port()) + "/x"));
    auto res = client_reading(mode).send(request(HttpMethod::Get, server.url() + "/away", "t"));
    ASSERT_FALSE(res) << mode.name;
    EXPECT_EQ(res.error(), kServiceNotYours) << mode.name;
    EXPECT_EQ(listener.stop().bytes, 0) << mode.name;
  }
}

// A listener that another account switches on and off every few milliseconds is not listed
// when the listeners are looked up, and there when curl connects: the check on the connection
// still keeps every byte from it.
TEST(HttpClient, AListenerSwitchedOnAndOffReceivesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  for (const auto& mode : kTableModes) {
    test::ChildListener listener(kOtherUid, {"127.0.0.1"}, 0, 3ms);
    ASSERT_NE(listener.port(), 0);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(listener.port()) + "/api/index.php?r=login";
    const auto http = client_reading(mode);
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
      auto res = http.send(request(HttpMethod::Post, url, "token", kPassword));
      ASSERT_FALSE(res) << mode.name;
      if (res.error() == kServiceNotYours)
        ++refused;
      else
        EXPECT_EQ(res.error(), kSendError) << mode.name;  // nothing listened just then
    }
    const auto heard = listener.stop();
    EXPECT_EQ(heard.bytes, 0) << mode.name << ": " << heard.connections << " connections, "
                              << refused << " requests refused";
  }
}

// Makes this process (every thread of it) act as another uid for a while; root only.
class ActingAs {
 public:
  explicit ActingAs(uid_t uid) : ok_(::seteuid(uid) == 0) {}
  ~ActingAs() {
    if (ok_) (void)!::seteuid(0);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// A connection kept from an earlier request is checked again: once its other end is not this
// user's (here: once this process acts as another uid), nothing more goes out on it.
TEST(HttpClient, AReusedConnectionIsCheckedAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::FakeService server(test::FakeService::Connections::Kept);
  server.on_path("/x", test::FakeReply::json(kOk));
  const auto http = client();
  ASSERT_TRUE(http.send(request(HttpMethod::Get, server.url() + "/x")));
  ASSERT_TRUE(http.send(request(HttpMethod::Get, server.url() + "/x")));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The second request went on the first one's connection, as the next one would.
  ASSERT_EQ(seen[0].client_port, seen[1].client_port);
  {
    ActingAs other(kOtherUid);
    ASSERT_TRUE(other.ok());
    auto res = http.send(request(HttpMethod::Post, server.url() + "/x", "token", kPassword));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), kServiceNotYours);
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

// This machine's own addresses that are not loopback, added to lo or routed to it as a prefix
// in a network of the test's own, and names its hosts file gives this machine's addresses:
// another account's dual-stack wildcard listener, bound to the loopback device or not, takes
// connections to every one of them. A request there, or a redirect there from the user's own
// service, sends it nothing, also with the user's own proxy in the environment (which would
// hand the request to whoever listens there): such a service is reached directly, and the proxy
// hears nothing. The same listener of ours hears both.
TEST(HttpClient, NothingReachesAnotherUsersListenerOnThisMachinesOwnAddresses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network of its own and another user";
  struct Case {
    const char* name;
    const char* host;
    bool loopback = false;  // another user's listener is turned away before connecting
    const char* no_proxy = nullptr;
  };
  const Case cases[] = {
      {"an IPv4 address", "10.77.0.1"},
      {"an IPv6 address", "[fd5a::1]"},
      {"a link-local address with its scope", "[fe80::1234%25lo]"},
      {"an IPv4-mapped address", "[::ffff:10.77.0.1]"},
      {"an IPv4 address of a prefix routed here", "10.89.0.5"},
      {"an IPv6 address of a prefix routed here", "[2001:db8:aa::5]"},
      {"the IPv4-mapped form of an address routed here, in no_proxy as IPv4", "[::ffff:10.89.0.5]",
       false, "10.89.0.5"},
      {"a name the hosts file gives", "mine.test", true},
      {"the machine's full name on Debian's 127.0.1.1 line", "vm.lan", true},
      {"a name the hosts file gives an address routed here", "routed.test"},
  };
  std::optional<std::string> view_failure;
  const auto failure = test::in_own_network(
      {"addr add 10.77.0.1/32 dev lo", "addr add fd5a::1/128 dev lo nodad",
       "addr add fe80::1234/64 dev lo nodad", "route add local 10.89.0.0/24 dev lo",
       "-6 route add local 2001:db8:aa::/64 dev lo"},
      [&] {
        view_failure = test::in_own_view(
            {{{"/etc/hosts",
               "127.0.0.1 localhost\n127.0.0.1 mine.test\n127.0.1.1 vm.lan vm\n"
               "10.89.0.7 routed.test\n"},
              {"/etc/resolv.conf", "nameserver 127.0.0.1\n"}},
             std::nullopt},
            [&] {
              test::RawServer proxy(kViaProxy, false);
              for (const bool proxied : {false, true})
                for (const auto& c : cases)
                  for (const char* device : {static_cast<const char*>(nullptr), "lo"})
                    for (const bool theirs : {true, false}) {
                      const std::string whose = std::string(c.name) +
                                                (theirs ? ", another user's" : ", ours") +
                                                (device != nullptr ? " bound to lo" : "") +
                                                (proxied ? ", with the user's own proxy" : "");
                      auto variables = only_proxy("http_proxy", proxy.url());
                      if (!proxied) variables["http_proxy"] = std::nullopt;
                      if (c.no_proxy != nullptr) variables["no_proxy"] = c.no_proxy;
                      const ScopedEnvironment environment(variables);
                      test::ChildListener listener(theirs ? kOtherUid : ::geteuid(),
                                                   {"::", false, device});
                      ASSERT_NE(listener.port(), 0) << whose;
                      const std::string url = "http://" + std::string(c.host) + ":" +
                                              std::to_string(listener.port()) +
                                              "/api/index.php?r=login";
                      test::FakeService service;
                      service.on_path("/away", redirect(302, url));
                      const auto direct =
                          client().send(request(HttpMethod::Post, url, "token", kPassword));
                      const auto redirected =
                          client().send(request(HttpMethod::Get, service.url() + "/away", "token"));
                      const auto heard = listener.stop();
                      const std::string_view want = theirs ? kServiceNotYours : kSendError;
                      ASSERT_FALSE(direct) << whose;
                      EXPECT_EQ(direct.error(), want) << whose;
                      ASSERT_FALSE(redirected) << whose;
                      EXPECT_EQ(redirected.error(), want) << whose << ", redirected";
                      EXPECT_EQ(heard.connections, theirs && c.loopback ? 0 : 2) << whose;
                      if (theirs)
                        EXPECT_EQ(heard.bytes, 0) << whose;
                      else
                        EXPECT_GT(heard.bytes, 0) << whose;
                    }
              EXPECT_EQ(proxy.bytes_received(), 0u) << proxy.last_request();
            });
      });
  if (failure) GTEST_SKIP() << *failure;
  if (view_failure) GTEST_SKIP() << *view_failure;
}

// Where no socket of this machine holds the far end, the far end is another machine's and the
// request goes on: here another account's listener in a network namespace of its own, linked to
// the test's by a pair of virtual interfaces.
TEST(HttpClient, AnotherMachinesServiceIsReachedWhoeverRunsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for networks of their own and another user";
  const auto failure = test::in_own_network({}, [&] {
    test::ChildListener elsewhere(kOtherUid, {"0.0.0.0"}, 0, std::chrono::milliseconds(0),
                                  /*own_network=*/true);
    ASSERT_NE(elsewhere.port(), 0);
    const std::string there = "nsenter --net=/proc/" + std::to_string(elsewhere.pid()) + "/ns/net ";
    for (const std::string& command : std::vector<std::string>{
             "ip link add zv0 type veth peer name zv1 netns " + std::to_string(elsewhere.pid()),
             "ip addr add 10.99.0.1/24 dev zv0", "ip link set zv0 up",
             there + "ip addr add 10.99.0.2/24 dev zv1", there + "ip link set zv1 up"})
      ASSERT_TRUE(test::run_command(command)) << command;
    const auto res = client().send(
        request(HttpMethod::Post, "http://10.99.0.2:" + std::to_string(elsewhere.port()) + "/x",
                "token", kPassword));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), kSendError);  // read, closed, no reply
    const auto heard = elsewhere.stop();
    EXPECT_EQ(heard.connections, 1);
    EXPECT_GT(heard.bytes, 0);
  });
  if (failure) GTEST_SKIP() << *failure;
}

// A proxy named in the environment carries requests to other machines, never one to a service
// on this machine: a forwarding proxy, or a proxy on another machine, would receive that
// service's traffic (a password) in the clear.
TEST(HttpClient, AServiceOnThisMachineIsNeverReachedThroughAProxy) {
  test::RawServer proxy(kViaProxy, false);
  const ScopedEnvironment environment(only_proxy("http_proxy", proxy.url()));

  test::FakeService service;
  const std::string port = std::to_string(service.port());
  service.on_path("/x", test::FakeReply::json(kOk));
  service.on_path("/away", redirect(302, "http://localhost:" + port + "/x"));
  for (const std::string& url : std::vector<std::string>{"http://127.0.0.1:" + port + "/x",
                                                         "http://localhost:" + port + "/x",
                                                         "http://127.0.0.1:" + port + "/away"}) {
    const auto res = client().send(request(HttpMethod::Post, url, "token", kPassword));
    ASSERT_TRUE(res) << url << ": " << res.error();
    EXPECT_EQ(res->body, kOk) << url;
  }
  EXPECT_EQ(proxy.bytes_received(), 0u) << proxy.last_request();

  // A request to another machine goes through the proxy, as the environment says.
  const auto res = client().send(request(HttpMethod::Get, "http://198.51.100.7/x"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->body, "{\"via\":\"proxy\"}");
  EXPECT_TRUE(proxy.last_request().starts_with("GET http://198.51.100.7/x "))
      << proxy.last_request();
}

// This machine's addresses that are not loopback (on an interface of a network of the test's
// own) and its host name, set up with a hosts file that names it: our own listener hears the
// requests itself, and the proxy nothing.
TEST(HttpClient, ThisMachinesOwnAddressesAndNameAreNeverReachedThroughAProxy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network and a host name of its own";
  std::optional<std::string> failure;
  const auto network = test::in_own_network(
      {"link add zv0 type veth peer name zv1", "link set zv0 addrgenmode none",
       "addr add 10.77.0.1/24 dev zv0", "addr add fd5a::1/64 dev zv0 nodad",
       "addr add fe80::77/64 dev zv0 nodad", "link set zv1 addrgenmode none", "link set zv0 up",
       "link set zv1 up"},
      [&] {
        failure = test::in_own_view(
            {{{"/etc/hosts", "127.0.0.1 localhost\n10.77.0.1 zelt-test-box\n"}}, "zelt-test-box"},
            [&] {
              test::RawServer proxy(kViaProxy, false);
              const ScopedEnvironment environment(only_proxy("http_proxy", proxy.url()));
              test::ChildListener ours(::geteuid(), {"::", false});
              ASSERT_NE(ours.port(), 0);
              const auto hosts = this_machines_hosts();
              ASSERT_EQ(hosts.size(), 4u);  // two addresses, a link-local one, the name
              for (const auto& host : hosts) {
                const std::string url = "http://" + host + ":" + std::to_string(ours.port()) + "/x";
                const auto res = client().send(request(HttpMethod::Post, url, "token", kPassword));
                ASSERT_FALSE(res) << url;
                EXPECT_EQ(res.error(), kSendError) << url;  // read, closed, no reply
              }
              const auto heard = ours.stop();
              EXPECT_EQ(heard.connections, static_cast<int>(hosts.size()));
              EXPECT_EQ(proxy.bytes_received(), 0u) << proxy.last_request();
            });
      });
  if (network) GTEST_SKIP() << *network;
  if (failure) GTEST_SKIP() << *failure;
}

// Each variable libcurl takes a proxy from is left alone for a service on this machine, and
// carries the requests to another machine.
TEST(HttpClient, EveryProxyVariableIsLeftAloneForThisMachine) {
  struct Row {
    const char* variable;
    const char* scheme;
    const char* elsewhere;  // how the proxy sees a request to another machine
  };
  const Row rows[] = {
      {"http_proxy", "http", "GET http://198.51.100.7/x "},
      {"https_proxy", "https", "CONNECT 198.51.100.7:443 "},
      {"HTTPS_PROXY", "https", "CONNECT 198.51.100.7:443 "},
      {"all_proxy", "http", "GET http://198.51.100.7/x "},
      {"ALL_PROXY", "http", "GET http://198.51.100.7/x "},
  };
  for (const auto& row : rows) {
    test::RawServer proxy(kViaProxy, false);
    const ScopedEnvironment environment(only_proxy(row.variable, proxy.url()));
    test::ChildListener ours(::geteuid(), {"127.0.0.1"});
    ASSERT_NE(ours.port(), 0);
    const std::string scheme = row.scheme;
    const auto here = client().send(
        request(HttpMethod::Get, scheme + "://127.0.0.1:" + std::to_string(ours.port()) + "/x"));
    ASSERT_FALSE(here) << row.variable;
    EXPECT_EQ(here.error(), kSendError) << row.variable;  // read, closed, no reply
    EXPECT_EQ(ours.stop().connections, 1) << row.variable;
    EXPECT_EQ(proxy.requests(), 0u) << row.variable << ": " << proxy.last_request();

    (void)client().send(request(HttpMethod::Get, scheme + "://198.51.100.7/x"));
    EXPECT_TRUE(proxy.last_request().starts_with(row.elsewhere))
        << row.variable << ": " << proxy.last_request();
  }
}

// A service elsewhere (through the proxy) that redirects to this machine: the redirect's host
// is this machine's, and it is reached directly.
TEST(HttpClient, ARedirectToThisMachineLeavesTheProxy) {
  test::FakeService service;
  service.on_path("/x", test::FakeReply::json(kOk));
  test::RawServer proxy("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" +
                            std::to_string(service.port()) + "/x\r\nContent-Length: 0\r\n\r\n",
                        false);
  const ScopedEnvironment environment(only_proxy("http_proxy", proxy.url()));
  const auto res = client().send(request(HttpMethod::Get, "http://198.51.100.7/away"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->body, kOk);
  EXPECT_EQ(proxy.requests(), 1u) << proxy.last_request();
  EXPECT_TRUE(proxy.last_request().starts_with("GET http://198.51.100.7/away "))
      << proxy.last_request();
  EXPECT_EQ(service.requests().size(), 1u);
}

// A proxy daemon that another account runs on this machine, named in the environment by
// address or by name (this machine's, or one the hosts file gives), with a port or without one
// (libcurl's 1080), in the variable libcurl takes it from (an empty one beside it is skipped): an
// https service elsewhere is reached through its tunnel, which shows it nothing but the service's
// host; a plain http request through it, which that account could read, is refused and names the
// proxy. The same proxy of our own account carries both. A service on this machine named by the
// hosts file goes to neither: the user's own answers, and another account listening on the proxy's
// address at another port is not the proxy and gets nothing.
TEST(HttpClient, AProxyThatAnotherAccountRunsCarriesAnHttpsServiceElsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network of its own and another user";
  test::TempDir tls;
  if (!test::run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                         "/CN=svc.example.test -addext subjectAltName=DNS:svc.example.test "
                         "-keyout " +
                         (tls.path() / "key.pem").string() + " -out " +
                         (tls.path() / "cert.pem").string()))
    GTEST_SKIP() << "openssl cannot make the service's certificate";
  const std::string plain = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  struct Variables {
    const char* name;
    std::vector<const char*> naming;  // the variables that name the proxy
    std::vector<const char*> empty;   // the variables set to nothing beside them
  };
  const Variables variables[] = {
      {"https_proxy and http_proxy", {"https_proxy", "http_proxy"}, {}},
      {"HTTPS_PROXY beside an empty https_proxy", {"HTTPS_PROXY", "http_proxy"}, {"https_proxy"}},
      {"all_proxy beside empty https_proxy and http_proxy",
       {"all_proxy"},
       {"https_proxy", "http_proxy"}},
  };
  struct Spelling {
    const char* named;
    int port;  // where the proxy listens: 0 for a free port, written after the name
  };
  const Spelling spellings[] = {{"http://127.0.0.1:", 0},
                                {"127.0.0.1:", 0},
                                {"http://localhost:", 0},
                                {"http://zelt-proxy.test:", 0},
                                {"http://127.0.0.1", 1080}};

  std::optional<std::string> view_failure;
  const auto network = test::in_own_network({}, [&] {
    // Elsewhere at the first question, then this machine.
    const test::ScriptedResolver resolver("rebound.test", {"198.51.100.7", "127.0.0.1"});
    ASSERT_TRUE(resolver.listening());
    httplib::SSLServer service((tls.path() / "cert.pem").c_str(), (tls.path() / "key.pem").c_str());
    service.Post("/x", [](const httplib::Request&, httplib::Response& reply) {
      reply.set_content(kOk, "application/json");
    });
    const int service_port = service.bind_to_any_port("127.0.0.1");
    ASSERT_GT(service_port, 0);
    std::thread serving([&] { service.listen_after_bind(); });
    test::FakeService own;
    own.on_path("/x", test::FakeReply::json(kOk));
    const std::string own_url = "http://mine.test:" + std::to_string(own.port()) + "/x";

    // The service's certificate is the one the client trusts, in this test's view alone.
    view_failure = test::in_own_view(
        {{{"/etc/ssl/certs/ca-certificates.crt", tls.read("cert.pem")},
          {"/etc/hosts", "127.0.0.1 localhost\n127.0.0.1 zelt-proxy.test\n127.0.0.1 mine.test\n"},
          {"/etc/resolv.conf", "nameserver 127.0.0.1\n"}},
         std::nullopt},
        [&] {
          for (const auto& mode : kTableModes)
            for (const auto& set : variables)
              for (const auto& spelling : spellings)
                for (const bool theirs : {true, false}) {
                  test::ConnectProxy proxy(theirs ? kOtherUid : ::geteuid(), service_port, plain,
                                           spelling.port);
                  ASSERT_NE(proxy.port(), 0) << spelling.named;
                  const std::string named =
                      spelling.named + (spelling.port != 0 ? "" : std::to_string(proxy.port()));
                  const std::string what = named + " in " + set.name +
                                           (theirs ? ", another user's, " : ", ours, ") + mode.name;
                  auto values = only_proxy(set.naming.front(), named);
                  for (const char* name : set.naming) values[name] = named;
                  for (const char* name : set.empty) values[name] = "";
                  const ScopedEnvironment environment(values);
                  const auto http = client_reading(mode);
                  const auto tunnelled = http.send(
                      request(HttpMethod::Post, "https://svc.example.test/x", "token", kPassword));
                  ASSERT_TRUE(tunnelled) << what << ": " << tunnelled.error();
                  EXPECT_EQ(tunnelled->body, kOk) << what;
                  const auto plain_http = http.send(
                      request(HttpMethod::Post, "http://svc.example.test/x", "token", kPassword));
                  const auto mine = http.send(request(HttpMethod::Post, own_url, "t", kPassword));
                  ASSERT_TRUE(mine) << what << ": " << mine.error();
                  EXPECT_EQ(mine->body, kOk) << what;
                  test::ChildListener other(kOtherUid, {"127.0.0.1"});
                  ASSERT_NE(other.port(), 0);
                  const auto beside = http.send(request(
                      HttpMethod::Post, "http://mine.test:" + std::to_string(other.port()) + "/x",
                      "t", kPassword));
                  ASSERT_FALSE(beside) << what;
                  EXPECT_EQ(beside.error(), kServiceNotYours) << what;
                  // A name that resolved elsewhere when the client chose, and here once libcurl
                  // looks it up to reach it directly (no_proxy names it): not the proxy either.
                  // Looked up first, the listener gets no connection (on the check alone, the
                  // TLS greeting would go out first, unanswered).
                  if (!mode.empty) {
                    auto direct = values;
                    direct["no_proxy"] = "rebound.test";
                    const ScopedEnvironment no_proxy(direct);
                    const auto rebound = http.send(
                        request(HttpMethod::Post,
                                "https://rebound.test:" + std::to_string(other.port()) + "/x", "t",
                                kPassword));
                    ASSERT_FALSE(rebound) << what;
                    EXPECT_EQ(rebound.error(), kServiceNotYours) << what;
                  }
                  const auto beside_heard = other.stop();
                  EXPECT_EQ(beside_heard.bytes, 0) << what;
                  EXPECT_EQ(beside_heard.connections, mode.empty ? 1 : 0) << what;
                  const auto heard = proxy.stop();
                  std::string lines = "CONNECT svc.example.test:443 HTTP/1.1\n";
                  if (theirs) {
                    ASSERT_FALSE(plain_http) << what;
                    EXPECT_EQ(plain_http.error(), kProxyNotYours) << what;
                  } else {
                    ASSERT_TRUE(plain_http) << what << ": " << plain_http.error();
                    EXPECT_EQ(plain_http->body, "{}") << what;
                    lines += "POST http://svc.example.test/x HTTP/1.1\n";
                  }
                  EXPECT_EQ(heard.request_lines, lines) << what;
                }
        });
    service.stop();
    serving.join();
  });
  if (network) GTEST_SKIP() << *network;
  if (view_failure) GTEST_SKIP() << *view_failure;
}

// With a resolver that takes every question and never answers, requests through the proxy go
// out after one short wait: whether the service's host is this machine's is asked of the
// resolver once, and its silence is kept for the requests after it (which libcurl sends through
// the proxy without resolving the host). The resolver hears the questions of one lookup alone.
TEST(HttpClient, ASilentResolverHoldsNoRequestThroughAProxy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network and a resolver of its own";
  std::optional<std::string> failure;
  const auto network = test::in_own_network({}, [&] {
    UniqueFd resolver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(53);
    ASSERT_EQ(::bind(resolver.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // One try with a long wait: every question that arrives comes from a lookup of its own.
    failure = test::in_own_view(
        {{{"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"},
          {"/etc/hosts", "127.0.0.1 localhost\n"}},
         std::nullopt},
        [&] {
          test::RawServer proxy(kViaProxy, false);
          const ScopedEnvironment environment(only_proxy("http_proxy", proxy.url()));
          const auto http = client(60s);
          const std::string service = "http://unanswered.example.test/api/index.php?r=";
          const std::pair<HttpMethod, const char*> calls[] = {{HttpMethod::Post, "auth/login"},
                                                              {HttpMethod::Get, "auth/me"},
                                                              {HttpMethod::Post, "auth/logout"}};
          for (const auto& [method, route] : calls) {
            const auto res = http.send(request(method, service + route, "token", kPassword));
            ASSERT_TRUE(res) << route << ": " << res.error();
            EXPECT_EQ(res->body, "{\"via\":\"proxy\"}") << route;
            EXPECT_NE(proxy.last_request().find(service + route + " "), std::string::npos)
                << proxy.last_request();
          }
          EXPECT_EQ(proxy.requests(), std::size(calls));
          // A lookup asks for the IPv4 and the IPv6 addresses; three would ask six times.
          int questions = 0;
          char question[512];
          for (ssize_t got;
               (got = ::recv(resolver.get(), question, sizeof question, MSG_DONTWAIT)) > 0;
               ++questions)
            EXPECT_NE(std::string_view(question, static_cast<std::size_t>(got)).find("unanswered"),
                      std::string_view::npos);
          EXPECT_LE(questions, 2);
        });
  });
  if (network) GTEST_SKIP() << *network;
  if (failure) GTEST_SKIP() << *failure;
}

}  // namespace
}  // namespace zelt
