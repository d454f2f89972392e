#include "support/dev_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

namespace zelt::test {
namespace {

using nlohmann::json;

TEST(DevServiceHelper, RunsTheServiceWithItsAdminCalls) {
  DevService service;
  ASSERT_FALSE(service.base_url().empty());
  httplib::Client client(service.base_url());
  const auto post = [&](const std::string& route, const json& body) {
    return client.Post("/api/index.php?r=" + route, body.dump(), "application/json");
  };

  auto r = post("auth/register",
                {{"email", "reader@example.org"}, {"name", "R"}, {"password", "long enough"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body)["pending_confirmation"], true);
  const auto letters = service.outbox();
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].to, "reader@example.org");
  EXPECT_NE(letters[0].link.find("r=auth/confirm&code="), std::string::npos);

  EXPECT_TRUE(service.confirm("reader@example.org"));
  EXPECT_FALSE(service.confirm("nobody@example.org"));
  r = post("auth/login", {{"email", "reader@example.org"}, {"password", "long enough"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const std::string token = json::parse(r->body)["token"];
  const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
  EXPECT_EQ(client.Get("/api/index.php?r=auth/me", bearer)->status, 200);

  EXPECT_TRUE(service.revoke("reader@example.org"));
  r = client.Get("/api/index.php?r=auth/me", bearer);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(json::parse(r->body)["error"], "unauthorized");

  EXPECT_TRUE(service.set_fault("voices:status=503:times=1"));
  EXPECT_FALSE(service.set_fault("voices:explode"));
  EXPECT_EQ(client.Get("/api/index.php?r=voices")->status, 503);
  EXPECT_EQ(client.Get("/api/index.php?r=voices")->status, 200);

  const std::string log = service.log();
  EXPECT_NE(log.find("GET voices 503"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);
}

}  // namespace
}  // namespace zelt::test
