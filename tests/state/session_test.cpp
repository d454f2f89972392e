#include "state/session.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace zelt {
namespace {

TEST(Session, UserIdTable) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"({"id": 42})", 42},
      {R"({"id": 17, "email": "a@b"})", 17},
      {R"({"id": 1})", 1},
      {R"({"id": 9223372036854775807})", 9223372036854775807ull},
      {R"({"id": 9223372036854775808})", 0},
      {R"({"id": 18446744073709551615})", 0},
      {R"({"id": "42"})", 0},
      {R"({"id": "17"})", 0},
      {R"({"id": 42.0})", 0},
      {R"({"id": 17.5})", 0},
      {R"({"id": 4.2e1})", 0},
      {R"({"id": 0})", 0},
      {R"({"id": -5})", 0},
      {R"({"id": -3})", 0},
      {R"({"id": null})", 0},
      {R"({"id": true})", 0},
      {R"({"user_id": 42})", 0},
      {R"({})", 0},
      {R"([42])", 0},
      {R"(42)", 0},
      {R"(null)", 0},
  };
  for (const auto& [text, id] : cases) {
    auto user = parse_json_strict(text);
    ASSERT_TRUE(user) << text;
    EXPECT_EQ(session_user_id(*user), id) << text;
  }
}

TEST(Session, StoredTokenForms) {
  auto plain = read_session(R"({"token": "abc", "user": {"id": 3}})");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->plain_token, "abc");
  EXPECT_FALSE(plain->sealed_token);
  EXPECT_EQ(plain->user, Json::parse(R"({"id": 3})"));

  auto sealed = read_session(R"({"user": null, "token": {"sealed": "xyz", "later": 1}})");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->sealed_token, "xyz");
  EXPECT_FALSE(sealed->plain_token);
  EXPECT_TRUE(sealed->user.is_null());

  auto empty = read_session(R"({"token": "", "other": [1, 2]})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->plain_token, "");

  auto none = read_session("{}");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->plain_token || none->sealed_token);
}

TEST(Session, InvalidFiles) {
  for (const char* text :
       {R"({"token": 5})", R"({"token": {}})", R"({"token": {"sealed": 1}})",
        R"({"token": "a", "token": "b"})", R"({"token": null} {})", "[]", "\xEF\xBB\xBF{}", ""}) {
    EXPECT_FALSE(read_session(text)) << text;
  }
}

TEST(Session, FileHasTokenThenUserWithSortedUserKeys) {
  Json user = Json::parse(R"({"name": "N", "id": 5, "email": "e"})");
  EXPECT_EQ(to_compact_json(session_to_json(nullptr, user)),
            R"({"token":null,"user":{"email":"e","id":5,"name":"N"}})");
  EXPECT_EQ(to_compact_json(session_to_json(sealed_token_json("s"), nullptr)),
            R"({"token":{"sealed":"s"},"user":null})");
}

}  // namespace
}  // namespace zelt
