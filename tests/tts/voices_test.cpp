/*
 * Tests the voice list: a fixed built-in list, a strict reader for the service's voices reply, and
 * list_service_voices. The latter asks the voices route without authorization and falls back to
 * the built-in list on a failure, an empty list, an unreadable reply, or no answer within its time
 * limit. builtin_reply serializes the built-in list the same way the tests serialize results, so a
 * fallback can be compared as one JSON string.
 */
#include "tts/voices.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/raw_server.hpp"
#include "support/unanswered_port.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

std::string builtin_reply() {
  return to_compact_json(voices_to_json(builtin_voices()));
}

TEST(BuiltinVoices, MatchTheGoldenList) {
  auto golden =
      parse_json_strict(test::TempDir::read_file(test::test_data("tts/builtin_voices.json")));
  ASSERT_TRUE(golden) << golden.error();
  // Both sides are reparsed and made compact, so the golden file's spacing does not matter.
  EXPECT_EQ(to_compact_json(*golden), to_compact_json(parse_json_strict(builtin_reply()).value()));
  EXPECT_EQ(builtin_voices().front().id, "alexander");
  // The built-in list starts with alexander and holds 28 entries, the count the
  // unreachable-service case also checks.
  EXPECT_EQ(builtin_voices().size(), 28u);
}

TEST(ReadVoicesReply, FillsMissingKeysAndRefusesWrongTypes) {
  // Unknown keys, in an entry or at the top, are ignored; missing strings fill in as empty and
  // missing roles as an empty list.
  auto one = read_voices_reply(R"({"voices":[{"id":"v1","extra":{"x":1}}],"more":1})");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(*one, (std::vector<Voice>{Voice{"v1", "", "", "", {}, ""}}));
  EXPECT_EQ(to_compact_json(voices_to_json(*one)),
            R"([{"id":"v1","label":"","gender":"","lang":"","roles":[],"default_role":""}])");

  // Refused: voices missing or not an array, a null or wrongly typed field, a non-string role,
  // duplicate keys, an entry that is not an object, trailing text, a top-level array, and an empty
  // body.
  const char* refused[] = {
      R"({})",
      R"({"voices":null})",
      R"({"voices":{}})",
      R"({"voices":[{"id":"a","label":null}]})",
      R"({"voices":[{"id":"a","roles":null}]})",
      R"({"voices":[{"id":"a","roles":["x",1]}]})",
      R"({"voices":[{"id":"a","id":"b"}]})",
      R"({"voices":[],"voices":[]})",
      R"({"voices":["alexander"]})",
      R"({"voices":[]} x)",
      R"([])",
      "",
  };
  for (const char* body : refused) EXPECT_FALSE(read_voices_reply(body)) << body;
}

// Every reply the page cannot use gives the built-in list; a usable one passes in order.
TEST(ListServiceVoices, ServiceListOrBuiltIn) {
  // Only the first reply is usable: it keeps its order, b before a, and drops the unknown x. An
  // empty list, a missing voices key, a bad field, an error status or non-JSON each give the
  // built-in list.
  const std::pair<test::FakeReply, const char*> cases[] = {
      {test::FakeReply::json(
           R"({"voices":[{"id":"b","label":"B","gender":"f","lang":"en-GB","roles":["calm"],"default_role":"calm","x":1},{"id":"a"}]})"),
       R"([{"id":"b","label":"B","gender":"f","lang":"en-GB","roles":["calm"],"default_role":"calm"},{"id":"a","label":"","gender":"","lang":"","roles":[],"default_role":""}])"},
      {test::FakeReply::json(R"({"voices":[]})"), nullptr},
      {test::FakeReply::json(R"({"items":[]})"), nullptr},
      {test::FakeReply::json(R"({"voices":[{"id":"a","label":null}]})"), nullptr},
      {test::FakeReply::error(500, "boom"), nullptr},
      {test::FakeReply::json("<html>", 200), nullptr},
  };
  for (const auto& [reply, want] : cases) {
    test::FakeService service;
    service.on("voices", reply);
    test::CommandState s;
    {
      auto inner = s.state->inner.lock();
      inner->settings.server_url = service.url();
      inner->session.token = "secret";  // never sent with this request
    }
    EXPECT_EQ(to_compact_json(voices_to_json(list_service_voices(*s.state))),
              want ? std::string(want) : builtin_reply())
        << reply.body;
    auto requests = service.requests_for("voices");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/index.php?r=voices");
    // Each case sends exactly one request, on the plain voices route, with no Authorization
    // header.
    EXPECT_FALSE(requests[0].authorization);
  }
}

// The page's start waits for the voices: an address that drops every packet, and a service that
// takes the connection and never replies, give way to the built-in list within the request's own
// limit, far below the client's minute.
TEST(ListServiceVoices, AServiceThatNeverAnswersGivesWayQuickly) {
  // One address drops packets and one accepts the connection but stays silent; both must fall back
  // under the 300 ms limit, checked loosely against 20 seconds.
  test::UnansweredPort dropping;
  test::RawServer silent("", /*hold_open=*/true);
  for (const std::string& url :
       {"http://127.0.0.1:" + std::to_string(dropping.port()), silent.url("")}) {
    test::CommandState s;
    s.state->inner.lock()->settings.server_url = url;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(to_compact_json(voices_to_json(list_service_voices(*s.state, 300ms))),
              builtin_reply())
        << url;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << url;
  }
  test::CommandState s;
  s.state->inner.lock()->settings.server_url =
      "http://127.0.0.1:" + std::to_string(test::closed_port());
  // A closed port fails at once under the default limit and also gives the 28 built-in voices.
  EXPECT_EQ(voices_to_json(list_service_voices(*s.state)).size(), 28u);
}

TEST(ListServiceVoices, ASlowServiceWithinTheLimitKeepsItsVoices) {
  test::FakeService service;
  test::FakeReply slow = test::FakeReply::json(R"({"voices":[{"id":"slow"}]})");
  // 600 ms is well inside the 30 s limit, so the service's own list is kept.
  slow.delay = 600ms;
  service.on("voices", slow);
  test::CommandState s;
  s.state->inner.lock()->settings.server_url = service.url();
  auto voices = list_service_voices(*s.state, 30s);
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0].id, "slow");
}

}  // namespace
}  // namespace zelt
