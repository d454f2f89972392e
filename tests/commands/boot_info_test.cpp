/*
 * Tests for the get_boot_info command, called through test::CommandState, whose reply is read as
 * JSON. They cover the fields of a fresh state, how apiBase and loggedIn follow the stored
 * settings and session, when webuiBase names an installed web bundle, and the memoryOnly flag of a
 * state kept in memory because its data directory cannot be made. Each test or case builds its own
 * CommandState, so nothing carries over between them.
 */
#include "commands/boot_info.hpp"

#include <gtest/gtest.h>

#include "state/app_state.hpp"
#include "support/command_state.hpp"
#include "webui/webui_pointer.hpp"

namespace zelt {
namespace {

// Shared by the later tests to read a single field; a failed call is reported with its error text.
Json boot_info(const test::CommandState& s) {
  auto reply = s.call("get_boot_info");
  EXPECT_TRUE(reply) << reply.error();
  return *parse_json_strict(*reply);
}

TEST(BootInfo, FreshInstallation) {
  test::CommandState s;
  auto reply = s.call("get_boot_info");
  ASSERT_TRUE(reply);
  // The whole reply is compared as text, so field order and spacing are checked too; webuiBase is
  // null because no bundle record is written.
  EXPECT_EQ(*reply, R"({"appVersion":"0.5.0","platform":"linux","apiBase":")" +
                        std::string(kDefaultServerUrl) +
                        R"(","audioBase":"zelt-marovin://localhost","webuiBase":null,)"
                        R"("loggedIn":false,"memoryOnly":false})");
}

TEST(BootInfo, ApiBaseIsTheSettingAsStoredAndAnEmptyTokenIsASession) {
  test::CommandState s;
  {
    auto inner = s.state->inner.lock();
    // The trailing double slash shows apiBase is passed through as stored, not normalized.
    inner->settings.server_url = "https://example.test/base//";
    // An empty token still counts as signed in, so loggedIn follows whether a token is set, not
    // what it holds.
    inner->session.token = "";
  }
  Json info = boot_info(s);
  EXPECT_EQ(info["apiBase"], "https://example.test/base//");
  EXPECT_EQ(info["loggedIn"], true);
}

TEST(BootInfo, WebuiBaseNamesAUsableInstalledBundle) {
  struct Case {
    const char* record;
    const char* index_html;  // path below webui/ written as a file, or "" for none
    Json want;
  };
  // Only the first case yields a base, with a matching origin, a string version and a real
  // index.html; the rest lack or mismatch the origin, lack the file, have a folder in its place,
  // use a version that leaves or nests below webui/, or a non-string version.
  const Case cases[] = {
      {R"({"version":"0.6.0","sha256":"ab","origin":"http://127.0.0.1:8787"})", "0.6.0/index.html",
       "zelt-marovin://localhost/webui/0.6.0"},
      // Offered by another service, or recorded before origins were: not this service's pages.
      {R"({"version":"0.6.0","sha256":"ab","origin":"http://127.0.0.1:9999"})", "0.6.0/index.html",
       nullptr},
      {R"({"version":"0.6.0","sha256":"ab"})", "0.6.0/index.html", nullptr},
      {R"({"version":"0.6.0"})", "", nullptr},
      {R"({"version":"0.6.0"})", "0.6.0/index.html/x", nullptr},  // index.html is a folder
      {R"({"version":".."})", "index.html", nullptr},
      {R"({"version":"a/b"})", "a/b/index.html", nullptr},
      {R"({"version":1})", "1/index.html", nullptr},
  };
  for (const auto& c : cases) {
    test::CommandState s;
    s.dir.write("webui/webui.json", c.record);
    // An empty index_html writes no file at all.
    if (*c.index_html) s.dir.write(std::string("webui/") + c.index_html, "<html></html>");
    EXPECT_EQ(boot_info(s)["webuiBase"], c.want) << c.record << " " << c.index_html;
  }
}

// A start whose data directory could not be made: the state lives in memory, its changes hold for
// the run and succeed, nothing is written, and the page is told.
TEST(BootInfo, ADataDirectoryThatCannotBeMadeKeepsTheStateInMemory) {
  test::TempDir home;
  // A plain file stands where a parent folder is needed, so the data directory below it can never
  // be created.
  home.write("blocker", "a file where the data directory would go");
  const std::filesystem::path dir = home.path() / "blocker" / "data";
  test::CommandState s;
  // The state is built on the blocked path; the commands below show its edits still succeed while
  // held only in memory.
  s.state = AppState::in_memory(dir, "0.5.0", std::make_shared<test::FakeTokenProtector>());
  s.ctx.state = s.state;

  EXPECT_EQ(boot_info(s)["memoryOnly"], true);
  Json settings = *parse_json_strict(*s.call("get_settings"));
  EXPECT_EQ(settings["audioFormatMigrated"], true);
  settings["speed"] = 1.5;
  auto stored = s.call("set_settings", Json{{"settings", settings}}.dump());
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ((*parse_json_strict(*s.call("get_settings")))["speed"], 1.5);
  EXPECT_TRUE(s.call("create_category", R"({"name":"Work"})"));
  EXPECT_EQ((*parse_json_strict(*s.call("list_categories")))[0]["name"], "Work");
  // The blocking file is unchanged and the data path never appears, so nothing was written.
  EXPECT_EQ(home.read("blocker"), "a file where the data directory would go");
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(dir, ec));
}

}  // namespace
}  // namespace zelt
