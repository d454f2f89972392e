/*
 * Tests how fault specs are parsed and applied. A spec is a route pattern, in which route_pattern
 * turns id segments into "*", followed by ":"-separated options: status with an optional error,
 * delay, cut, and times. The running service applies faults given at start or added and cleared
 * over the admin route. That route answers 404 unless the admin option is set.
 */
#include <chrono>

#include "harness.hpp"

namespace devsvc::test {
namespace {

TEST(DevServiceFaults, SpecsAreReadOrRefused) {
  // A status with an error name, applied twice.
  auto f = parse_fault("docs/*/file:status=500:error=boom:times=2");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->route, "docs/*/file");
  EXPECT_EQ(f->status, 500);
  EXPECT_EQ(f->error, "boom");
  EXPECT_EQ(f->times, 2);
  // Options without status: a delay in milliseconds and a cut flag; times is left unset.
  f = parse_fault("tts:delay=250:cut");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->delay, std::chrono::milliseconds(250));
  EXPECT_TRUE(f->cut);
  EXPECT_FALSE(f->times);
  // Refused in turn: empty spec, route without options, empty route, status 99, a status that is
  // not a number, negative delay, times of zero, error without a status, cut with a value, unknown
  // option.
  for (const char* bad : {"", "tts", ":status=500", "tts:status=99", "tts:status=abc",
                          "tts:delay=-1", "tts:times=0", "tts:error=x", "tts:cut=1", "tts:bang"}) {
    EXPECT_FALSE(parse_fault(bad)) << bad;
  }
  // Numeric segments become "*"; a segment without an id stays as written.
  EXPECT_EQ(route_pattern("docs/12/file"), "docs/*/file");
  EXPECT_EQ(route_pattern("tts/0da2bb9b51e72deb81b00b4cc95a0b38d61810cd"), "tts/*");
  EXPECT_EQ(route_pattern("auth/login"), "auth/login");
}

TEST(DevServiceFaults, StatusErrorDelayAndCutOnTheirRoutesOnly) {
  TempFolder dir;
  Options options = auto_confirm();
  options.admin = true;
  // A fault given at start with times=1: only the first call to voices fails.
  options.faults.push_back(*parse_fault("voices:status=502:times=1"));
  Running svc(dir.path(), options);

  Reply r = svc.call("GET", "voices");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, "fault");  // not JSON: the client reads "http_502"
  EXPECT_EQ(svc.call("GET", "voices").status, 200);

  httplib::Client admin(svc.url());
  // Answers the admin route's status, or 0 when no reply came.
  const auto add = [&](const std::string& spec) {
    auto res = admin.Post("/admin/fault", json{{"spec", spec}}.dump(), "application/json");
    return res ? res->status : 0;
  };
  EXPECT_EQ(add("auth/login:status=429:error=rate_limited:times=1"), 200);
  EXPECT_EQ(add("nonsense"), 400);
  // The fault fires before the credentials are looked at: an unknown address gets 429, not 401.
  r = svc.post_json("auth/login", {{"email", "x@example.org"}, {"password", "password1"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.json_body()["error"], "rate_limited");

  const std::string token = svc.sign_up("f@example.org");
  EXPECT_EQ(add("docs/*:status=500"), 200);
  EXPECT_EQ(svc.call("GET", "docs/5", token).status, 500);
  EXPECT_EQ(svc.call("GET", "docs", token).status, 200);

  // A cut reply is processed, then its body is broken off: the client sees no whole reply.
  EXPECT_EQ(add("categories:cut:times=1"), 200);
  // Status 0 means no reply at all, yet the category is created, as the next call shows.
  EXPECT_EQ(svc.post_json("categories", {{"name", "Kept"}}, token).status, 0);
  EXPECT_EQ(svc.call("GET", "categories", token).json_body()["categories"][0]["name"], "Kept");

  EXPECT_EQ(add("artifacts:delay=300:times=1"), 200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(svc.call("GET", "artifacts").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  // Clearing removes every fault; docs/5 then gets the service's own 404, since no such document
  // exists.
  auto cleared = admin.Post("/admin/fault", R"({"clear":true})", "application/json");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(svc.call("GET", "docs/5", token).status, 404);
}

TEST(DevServiceFaults, AdminRoutesExistOnlyWhenAsked) {
  TempFolder dir;
  Running svc(dir.path());
  httplib::Client client(svc.url());
  // Without the admin option these routes do not exist.
  EXPECT_EQ(client.Post("/admin/fault", R"({"clear":true})", "application/json")->status, 404);
  EXPECT_EQ(client.Get("/admin/outbox")->status, 404);
}

}  // namespace
}  // namespace devsvc::test
