/*
 * Checks the routes that need no account, and the refusals shared by all routes. Voices have a
 * fixed field shape. Artifacts and web UI bundles are read from the data folder on each request.
 * Unknown routes give 404, wrong methods give 405, and signed-in routes give 401 without a token.
 */
#include <fstream>

#include "crypto.hpp"
#include "harness.hpp"

namespace devsvc::test {
namespace {

TEST(DevServiceRoutes, VoicesAndArtifactsNeedNoToken) {
  TempFolder dir;
  Running svc(dir.path());
  const json voices = svc.call("GET", "voices").json_body()["voices"];
  ASSERT_GE(voices.size(), 4u);
  EXPECT_EQ(voices[0]["id"], "alexander");
  bool english = false;
  for (const json& v : voices) {
    for (const char* key : {"id", "label", "gender", "lang", "default_role"}) {
      // Every voice must carry all five string fields, and roles must be an array.
      EXPECT_TRUE(v[key].is_string()) << v.dump();
    }
    EXPECT_TRUE(v["roles"].is_array());
    english = english || v["lang"].get<std::string>().starts_with("en-");
  }
  EXPECT_TRUE(english);

  const json set = svc.call("GET", "artifacts").json_body();
  // With no artifacts file written yet, the reply is the built-in set with rev "1" and three
  // entries.
  EXPECT_EQ(set["rev"], "1");
  ASSERT_EQ(set["artifacts"].size(), 3u);
  EXPECT_EQ(set["artifacts"][0]["replacement"], "то есть");
  EXPECT_EQ(set["artifacts"][1]["kind"], "optin");
  EXPECT_EQ(set["artifacts"][2]["visible"], 1);
  // The file in the data folder is the set: editing it changes the reply.
  std::ofstream(dir.path() / "artifacts.json") << R"({"rev":"9","artifacts":[]})";
  EXPECT_EQ(svc.call("GET", "artifacts").json_body(),
            (json{{"rev", "9"}, {"artifacts", json::array()}}));
}

TEST(DevServiceRoutes, WebUiVersionNamesTheNewestBundleAndServesIt) {
  TempFolder dir;
  Running svc(dir.path());
  // With no webui folder the reply is an empty object rather than an error.
  EXPECT_EQ(svc.call("GET", "webui/version").json_body(), json::object());
  std::filesystem::create_directories(dir.path() / "webui");
  std::ofstream(dir.path() / "webui" / "1.9.0.zip") << "old";
  std::ofstream(dir.path() / "webui" / "1.10.0.zip") << "new bundle";
  std::ofstream(dir.path() / "webui" / "1.10.0.txt") << "notes";
  std::ofstream(dir.path() / "webui" / "beta.zip") << "ignored";
  const json v = svc.call("GET", "webui/version").json_body();
  // 1.10.0 must beat 1.9.0, which needs a numeric comparison of the parts; a plain string
  // comparison would pick 1.9.0. beta.zip is skipped because its name is not a version.
  EXPECT_EQ(v["version"], "1.10.0");
  EXPECT_EQ(v["sha256"], sha256_hex("new bundle"));
  // 10 is the byte length of "new bundle".
  EXPECT_EQ(v["size"], 10);
  EXPECT_EQ(v["notes"], "notes");
  EXPECT_EQ(v["url"], svc.url() + "/webui/1.10.0.zip");
  httplib::Client client(svc.url());
  EXPECT_EQ(client.Get("/webui/1.10.0.zip")->body, "new bundle");
  EXPECT_EQ(client.Get("/webui/beta.zip")->status, 404);
  // An encoded "../" must not reach files outside the webui folder.
  EXPECT_EQ(client.Get("/webui/..%2Fstate.json")->status, 404);
}

TEST(DevServiceRoutes, UnknownRoutesAndMethods) {
  TempFolder dir;
  Running svc(dir.path());
  EXPECT_EQ(svc.call("GET", "nothing").json_body()["error"], "not_found");
  // An empty route is treated like an unknown one.
  EXPECT_EQ(svc.call("GET", "").json_body()["error"], "not_found");
  EXPECT_EQ(svc.call("GET", "auth/login").status, 405);
  EXPECT_EQ(svc.call("POST", "voices").status, 405);
  const std::pair<const char*, const char*> signed_in_only[] = {{"GET", "auth/me"},
                                                                {"POST", "auth/logout"},
                                                                {"GET", "docs"},
                                                                {"GET", "categories"},
                                                                {"POST", "tts"}};
  for (const auto& [method, route] : signed_in_only) {
    // The empty token and the "{}" body ensure the 401 comes from the missing sign-in, not from a
    // missing or unreadable body.
    const Reply r = svc.call(method, route, "", "{}");
    EXPECT_EQ(r.status, 401) << route;
    EXPECT_EQ(r.json_body()["error"], "unauthorized") << route;
  }
}

}  // namespace
}  // namespace devsvc::test
