#include "api/http_client.hpp"
#include "state/http_client_config.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fake_service.hpp"
#include "support/raw_server.hpp"
#include "util/percent_encode.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

HttpClient client(std::chrono::milliseconds timeout = 10s) {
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

  test::RawServer slow("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n{", true);
  res = client(300ms).send(request(HttpMethod::Get, slow.url()));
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
  for (const char* path : {"/huge", "/huge-error"}) {
    auto res = client().send(request(HttpMethod::Get, server.url() + path));
    ASSERT_FALSE(res) << path;
    EXPECT_EQ(res.error(), kTooLargeError) << path;
  }
  auto fits = client().send(request(HttpMethod::Get, server.url() + "/fits"));
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->body.size(), kMaxBodyInMemory);
  // A sink takes a body of any size; the cap is for bodies kept in memory.
  std::size_t streamed = 0;
  auto sunk = request(HttpMethod::Get, server.url() + "/huge");
  sunk.body_sink = [&](std::string_view piece) {
    streamed += piece.size();
    return true;
  };
  auto through = client().send(sunk);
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

// A listener on 127.0.0.1 in a child process running as `uid`; it counts the connections it
// accepts until the parent lets it go.
class ChildListener {
 public:
  explicit ChildListener(uid_t uid) {
    int ports[2], control[2];
    if (::pipe(ports) != 0 || ::pipe(control) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ports[0]);
      ::close(control[1]);
      if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        ::_exit(3);
      const int port = ntohs(a.sin_port);
      if (::write(ports[1], &port, sizeof port) != sizeof port) ::_exit(4);
      int accepted = 0;
      for (int turns = 0; turns < 300; ++turns) {  // at most 30 s
        pollfd fds[2] = {{fd, POLLIN, 0}, {control[0], POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0) break;
        if (fds[1].revents != 0) break;  // the parent is done
        if (fds[0].revents & POLLIN) {
          const int c = ::accept(fd, nullptr, nullptr);
          if (c >= 0) {
            ++accepted;
            ::close(c);
          }
        }
      }
      if (::write(ports[1], &accepted, sizeof accepted) != sizeof accepted) ::_exit(5);
      ::_exit(0);
    }
    ::close(ports[1]);
    ::close(control[0]);
    from_child_ = ports[0];
    to_child_ = control[1];
    if (pid_ < 0 || ::read(from_child_, &port_, sizeof port_) != sizeof port_) port_ = 0;
  }
  ~ChildListener() {
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }
  // Ends the child; answers how many connections it accepted (-1: it could not say).
  int accepted() {
    ::close(std::exchange(to_child_, -1));
    int count = -1;
    if (::read(from_child_, &count, sizeof count) != sizeof count) count = -1;
    return count;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int from_child_ = -1;
  int to_child_ = -1;
};

// Another account may bind the service's loopback port first: the password and the documents
// must not reach it. Its own listener on the same port is reached as before.
TEST(HttpClient, NothingReachesAnotherUsersLoopbackListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  struct Case {
    const char* name;
    uid_t uid;
    const char* host;
    std::string_view error;
    int accepted;
  };
  const Case cases[] = {
      {"another user's, by address", 65534, "127.0.0.1", kServiceNotYours, 0},
      {"another user's, by name", 65534, "localhost", kServiceNotYours, 0},
      // Accepted and closed without a reply.
      {"our own", ::geteuid(), "127.0.0.1", kSendError, 1},
  };
  for (const auto& c : cases) {
    ChildListener listener(c.uid);
    ASSERT_NE(listener.port(), 0) << c.name;
    const std::string url =
        "http://" + std::string(c.host) + ":" + std::to_string(listener.port()) + "/api";
    auto res = client(3s).send(request(HttpMethod::Post, url, "token", R"({"password":"p"})"));
    ASSERT_FALSE(res) << c.name;
    EXPECT_EQ(res.error(), c.error) << c.name;
    EXPECT_EQ(listener.accepted(), c.accepted) << c.name;
  }
}

// A redirect into another user's listener is refused the same way.
TEST(HttpClient, ARedirectToAnotherUsersLoopbackListenerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ChildListener listener(65534);
  ASSERT_NE(listener.port(), 0);
  test::FakeService server;
  server.on_path("/away",
                 redirect(302, "http://127.0.0.1:" + std::to_string(listener.port()) + "/x"));
  auto res = client(3s).send(request(HttpMethod::Get, server.url() + "/away", "t"));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), kServiceNotYours);
  EXPECT_EQ(listener.accepted(), 0);
}

}  // namespace
}  // namespace zelt
