#include "support/fake_service.hpp"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <httplib.h>

namespace zelt::test {
namespace {

TEST(FakeService, AnswersScriptedRouteAndLogsTheRequest) {
  FakeService service;
  FakeReply reply = FakeReply::json(R"({"ok":true})", 201);
  reply.headers.emplace_back("X-Extra", "yes");
  service.on("auth/login", reply);

  httplib::Client client("127.0.0.1", service.port());
  httplib::Headers headers = {{"Authorization", "Bearer tok123"}, {"User-Agent", "probe/1"}};
  auto res = client.Post("/api/index.php?r=auth/login&token=tok123", headers,
                         R"({"email":"a@b.c"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(res->get_header_value("X-Extra"), "yes");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");

  auto log = service.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/api/index.php");
  EXPECT_EQ(log[0].target, "/api/index.php?r=auth/login&token=tok123");
  EXPECT_EQ(log[0].route, "auth/login");
  EXPECT_EQ(log[0].token, "tok123");
  EXPECT_EQ(log[0].authorization, "Bearer tok123");
  EXPECT_EQ(log[0].content_type, "application/json");
  EXPECT_EQ(log[0].user_agent, "probe/1");
  EXPECT_EQ(log[0].body, R"({"email":"a@b.c"})");
  EXPECT_EQ(service.url(), "http://127.0.0.1:" + std::to_string(service.port()));
}

TEST(FakeService, RoutesByMethodThenAnyMethodElse404) {
  FakeService service;
  service.on("docs", FakeReply::json("[]"));
  service.on("DELETE", "docs", FakeReply::error(403, "forbidden"));
  std::atomic<int> calls{0};
  service.on("tts", [&](const FakeRequest& r) {
    return FakeReply::json("{\"n\":" + std::to_string(++calls) + ",\"m\":\"" + r.method + "\"}");
  });

  httplib::Client client("127.0.0.1", service.port());
  EXPECT_EQ(client.Get("/api/index.php?r=docs")->body, "[]");
  auto del = client.Delete("/api/index.php?r=docs");
  EXPECT_EQ(del->status, 403);
  EXPECT_EQ(del->body, R"({"error":"forbidden"})");
  EXPECT_EQ(client.Get("/api/index.php?r=tts")->body, R"({"n":1,"m":"GET"})");
  EXPECT_EQ(client.Put("/api/index.php?r=tts", "", "text/plain")->body, R"({"n":2,"m":"PUT"})");
  auto missing = client.Get("/api/index.php?r=voices");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"fake_no_route"})");

  EXPECT_EQ(service.requests().size(), 5u);
  EXPECT_EQ(service.requests_for("tts").size(), 2u);
  EXPECT_FALSE(service.requests_for("docs")[0].token);
  EXPECT_FALSE(service.requests_for("docs")[0].authorization);
  service.clear_requests();
  EXPECT_TRUE(service.requests().empty());
}

TEST(FakeService, LogsMultipartParts) {
  FakeService service;
  service.on("docs", FakeReply::json(R"({"doc":{"id":5}})"));
  httplib::Client client("127.0.0.1", service.port());
  httplib::MultipartFormDataItems items = {
      {"file", "%PDF-1.4 bytes", "book.pdf", "application/pdf"},
      {"title", "Книга", "", ""},
  };
  auto res = client.Post("/api/index.php?r=docs&token=t", items);
  ASSERT_TRUE(res);
  auto log = service.requests_for("docs");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].content_type.starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(log[0].parts.size(), 2u);
  EXPECT_EQ(log[0].parts[0].name, "file");
  EXPECT_EQ(log[0].parts[0].filename, "book.pdf");
  EXPECT_EQ(log[0].parts[0].content_type, "application/pdf");
  EXPECT_EQ(log[0].parts[0].content, "%PDF-1.4 bytes");
  EXPECT_EQ(log[0].parts[1].name, "title");
  EXPECT_EQ(log[0].parts[1].content, "Книга");
}

TEST(FakeService, OtherPathsAndADelayThatOutlastsTheClient) {
  {
    FakeService service;
    FakeReply zip;
    zip.body = "PK\x03\x04";
    zip.content_type = "application/zip";
    service.on_path("/bundles/webui-2.zip", zip);
    FakeReply slow = FakeReply::json("{}");
    slow.delay = std::chrono::hours(1);
    service.on("webui/version", slow);

    httplib::Client client("127.0.0.1", service.port());
    auto file = client.Get("/bundles/webui-2.zip");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, "PK\x03\x04");
    EXPECT_EQ(client.Get("/elsewhere")->status, 404);

    client.set_read_timeout(std::chrono::milliseconds(100));
    EXPECT_FALSE(client.Get("/api/index.php?r=webui/version"));
    // Logged before the wait, so a test can see requests whose reply never came.
    EXPECT_EQ(service.requests_for("webui/version").size(), 1u);
  }  // the pending delay ends with the service instead of holding the test for an hour
}

}  // namespace
}  // namespace zelt::test
