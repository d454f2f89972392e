#include "commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include "support/command_state.hpp"

namespace zelt {
namespace {

Settings settings_of(const std::string& reply_text) {
  return *read_settings(reply_text);
}

TEST(SettingsCommands, GetAnswersTheSettingsInEffect) {
  test::CommandState s;
  auto reply = s.call("get_settings");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(
      reply->starts_with(R"({"lang":"ru","voice":"alexander","role":"neutral","speed":1.0)"))
      << *reply;
  EXPECT_EQ(*reply, serialize_settings(s.state->settings()));
  // The start-up migration has run on the fresh directory.
  EXPECT_TRUE(settings_of(*reply).audio_format_migrated);
}

// A partial record resets every key it lacks to its default, not to the value in effect.
TEST(SettingsCommands, SetReplacesTheWholeRecord) {
  test::CommandState s;
  ASSERT_TRUE(s.call("set_settings", R"({"settings":{"voice":"ermil","maxChunkLen":500}})"));

  struct Case {
    const char* args;
    Settings want;
  };
  Settings dark = Settings::defaults();
  dark.theme = "dark";
  Settings quotes = Settings::defaults();
  quotes.skip.quotes = true;
  Settings english = Settings::defaults();
  english.lang = "en";
  const Case cases[] = {
      {R"({"settings":{}})", Settings::defaults()},
      {R"({"settings":{"theme":"dark","notAKey":[1,{"x":null}]}})", dark},
      {R"({"settings":{"skip":{"quotes":true}}})", quotes},
      {R"({"settings":["en","alexander"]})", english},
  };
  for (const auto& c : cases) {
    auto reply = s.call("set_settings", c.args);
    ASSERT_TRUE(reply) << c.args << ": " << reply.error();
    EXPECT_EQ(*reply, serialize_settings(c.want)) << c.args;
    EXPECT_EQ(reply->find("notAKey"), std::string::npos);
    // What was answered is what is in effect and what was saved.
    EXPECT_EQ(*s.call("get_settings"), *reply);
    EXPECT_EQ(*read_settings(s.dir.read("settings.json")), c.want);
  }
}

TEST(SettingsCommands, RejectedSetChangesNothing) {
  test::CommandState s;
  ASSERT_TRUE(s.call("set_settings", R"({"settings":{"theme":"light"}})"));
  const std::string before = *s.call("get_settings");
  const std::string file_before = s.dir.read("settings.json");

  struct Case {
    const char* args;
    const char* want;  // start of the rejection
  };
  const Case cases[] = {
      {R"({})", "invalid args `settings` for command `set_settings`: missing required key"},
      {R"({"settings":null})", "invalid args `settings` for command `set_settings`: "},
      {R"({"settings":"dark"})", "invalid args `settings` for command `set_settings`: "},
      {R"({"settings":{"speed":"fast"}})", "invalid args `settings` for command `set_settings`: "},
      {R"({"settings":{"skip":null}})", "invalid args `settings` for command `set_settings`: "},
      {R"({"settings":{"maxChunkLen":-1}})",
       "invalid args `settings` for command `set_settings`: "},
  };
  for (const auto& c : cases) {
    auto reply = s.call("set_settings", c.args);
    ASSERT_FALSE(reply) << c.args;
    EXPECT_TRUE(reply.error().starts_with(c.want)) << reply.error();
  }
  // A value that is not a record names the record it should have been.
  EXPECT_NE(s.call("set_settings", R"({"settings":"dark"})").error().find("struct Settings"),
            std::string::npos);
  EXPECT_EQ(*s.call("get_settings"), before);
  EXPECT_EQ(s.dir.read("settings.json"), file_before);
}

// The migration flag is part of the record: leaving it out saves false, and the next start
// sets the format to "oggopus" again.
TEST(SettingsCommands, FormatSavedWithoutTheMigrationFlagIsMigratedAtTheNextStart) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"settings":{"audioFormat":"mp3"}})", "oggopus"},
      {R"({"settings":{"audioFormat":"mp3","audioFormatMigrated":true}})", "mp3"},
  };
  for (const auto& [args, after_restart] : cases) {
    test::CommandState s;
    auto reply = s.call("set_settings", args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(settings_of(*reply).audio_format, "mp3") << args;
    auto restarted =
        AppState::load(s.dir.path(), "0.5.0", std::make_shared<test::FakeTokenProtector>()).value();
    EXPECT_EQ(restarted->settings().audio_format, after_restart) << args;
    EXPECT_TRUE(restarted->settings().audio_format_migrated) << args;
  }
}

// A session belongs to the service that issued it: another scheme, host or port ends it locally,
// without a request to either service, in memory and in "session.json". Also when the keyring was
// out of reach at start: no token in memory, but the file's sealed token and cached user are of
// the old server, and the next start with the keyring back must find neither.
TEST(SettingsCommands, AnotherServerEndsTheSession) {
  struct Case {
    const char* from;
    const char* to;
    bool kept;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787/", true},
      {"http://127.0.0.1:8787", "HTTP://127.0.0.1:8787/api/", true},
      {"http://svc.test", "http://svc.test:80", true},
      {"not a url", "not a url", true},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8788", false},
      {"http://svc.test", "https://svc.test", false},
      {"http://svc.test", "http://other.test", false},
      {"http://svc.test", "svc.test", false},
  };
  const Json signed_out = Json::parse(R"({"token":null,"user":null})");
  for (const auto& c : cases) {
    for (const bool keyring : {true, false}) {
      SCOPED_TRACE(std::string(c.from) + " -> " + c.to +
                   (keyring ? "" : ", keyring out of reach at start"));
      test::TempDir dir;
      dir.write("settings.json", Json{{"serverUrl", c.from}}.dump());
      dir.write("session.json",
                session_to_json(sealed_token_json(test::FakeTokenProtector::sealed_form("tok-1")),
                                Json{{"id", 1}})
                    .dump());
      std::shared_ptr<TokenProtector> protector;
      if (keyring) {
        protector = std::make_shared<test::FakeTokenProtector>();
      } else {
        protector = std::make_shared<test::FailingTokenProtector>();
      }
      auto state = AppState::load(dir.path(), "0.5.0", protector).value();
      ASSERT_EQ(state->session_token().has_value(), keyring);
      ASSERT_EQ(state->user_id.load(), 1u);
      const Json session_before = Json::parse(dir.read("session.json"));

      Json args = {{"settings", {{"serverUrl", c.to}, {"theme", "dark"}}}};
      auto reply = invoke_blocking(CommandContext{state, nullptr}, "set_settings", args.dump());
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(state->settings().server_url, c.to);
      EXPECT_EQ(state->session_token().has_value(), c.kept && keyring);
      EXPECT_EQ(state->user_id.load(), c.kept ? 1u : 0u);
      EXPECT_EQ(Json::parse(dir.read("session.json")), c.kept ? session_before : signed_out);
      EXPECT_EQ(read_settings(dir.read("settings.json"))->theme, "dark");

      auto next =
          AppState::load(dir.path(), "0.5.0", std::make_shared<test::FakeTokenProtector>()).value();
      EXPECT_EQ(next->session_token().has_value(), c.kept);
      EXPECT_EQ(next->user_id.load(), c.kept ? 1u : 0u);
    }
  }
}

}  // namespace
}  // namespace zelt
