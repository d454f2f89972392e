/*
 * Tests the account readers and writers: read_auth_reply on sign-in replies, the read_user and
 * user_to_json round trip, read_me_info from raw text with its field-order writer, and
 * usage_to_json_text. Each table case either reads or fails with one exact error string, so the
 * tests fix the wording of the JSON reader's messages as well as the rules themselves.
 */
#include "api/account.hpp"

#include <gtest/gtest.h>

namespace zelt {
namespace {

// The sign-in reply: the token is checked first, then the user is read with the record rules.
TEST(AccountRecords, AuthReplyTable) {
  // Each case pairs a raw reply with the exact error it must give.
  struct Case {
    const char* reply;
    const char* want_error;  // "" when it reads
  };
  // A user reads as an object or as a positional array, and unknown keys are ignored. A token must
  // be a non-empty string: a tab passes, but CR/LF, NUL and DEL are refused. The case with both
  // token and user null gives "no_token", which shows the token is checked first.
  // 9223372036854775808 is one past the largest i64, so it is refused. An eight-element array
  // fails because User has seven fields.
  const Case cases[] = {
      {R"({"token":"t1","user":{"id":7,"email":"a@b.c"}})", ""},
      {R"({"token":"t1","user":{}})", ""},
      {R"({"token":"t1","user":[7,"a@b.c"]})", ""},
      {R"({"token":"t1","user":{"id":-3,"role":"admin","extra":{"x":[1]}}})", ""},
      {R"({"token":"a\tb","user":{}})", ""},
      {R"({"token":"","user":{"id":7}})", "no_token"},
      {R"({"token":5,"user":{"id":7}})", "no_token"},
      {R"({"user":{"id":7}})", "no_token"},
      {R"({})", "no_token"},
      {R"([])", "no_token"},
      {R"("token")", "no_token"},
      {R"({"token":null,"user":null})", "no_token"},
      // A token that cannot stand in a header would break every later request.
      {R"({"token":"abc\r\nX-Evil: 1","user":{}})", "no_token"},
      {R"({"token":"abc\u0000","user":{}})", "no_token"},
      {R"({"token":"abc\u007f","user":{}})", "no_token"},
      {R"({"token":"t1"})", "invalid type: null, expected struct User"},
      {R"({"token":"t1","user":null})", "invalid type: null, expected struct User"},
      {R"({"token":"t1","user":"u"})", "invalid type: string \"u\", expected struct User"},
      {R"({"token":"t1","user":{"is_admin":true}})",
       "is_admin: invalid type: boolean `true`, expected i64"},
      {R"({"token":"t1","user":{"id":"7"}})", "id: invalid type: string \"7\", expected i64"},
      {R"({"token":"t1","user":{"id":7.0}})",
       "id: invalid type: floating point `7.0`, expected i64"},
      {R"({"token":"t1","user":{"id":9223372036854775808}})",
       "id: invalid type: integer `9223372036854775808`, expected i64"},
      {R"({"token":"t1","user":{"max_file_size":"10"}})",
       "max_file_size: invalid type: string \"10\", expected i64 or null"},
      {R"({"token":"t1","user":{"email":null}})", "email: invalid type: null, expected a string"},
      {R"({"token":"t1","user":[1,"e","n",0,null,null,"c","x"]})",
       "invalid length 8, expected struct User with 7 elements"},
  };
  for (const auto& c : cases) {
    auto reply = read_auth_reply(Json::parse(c.reply));
    // A const char* compared with == would compare pointers, so success is detected by an empty
    // first character.
    if (*c.want_error == '\0') {
      EXPECT_TRUE(reply) << c.reply << ": " << reply.error();
    } else {
      ASSERT_FALSE(reply) << c.reply;
      EXPECT_EQ(reply.error(), c.want_error) << c.reply;
    }
  }
}

TEST(AccountRecords, UserReadsDefaultsAndWritesSevenSortedKeys) {
  // The spaces around " t " must survive untrimmed, "role" is not a User field and is dropped, and
  // is_admin is an integer, not a flag.
  auto reply = read_auth_reply(
      Json::parse(R"({"token":" t ","user":{"id":7,"email":"a@b.c","role":"x","is_admin":1}})"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->token, " t ");
  // The aggregate's order (id, email, name, is_admin, max_file_size, tts_daily_limit, created_at)
  // is also the positional array order. Absent strings become "", absent numbers 0, and absent
  // limits nullopt.
  EXPECT_EQ(reply->user, (User{7, "a@b.c", "", 1, std::nullopt, std::nullopt, ""}));
  // All seven keys are written, absent limits as null, and the compact text lists them
  // alphabetically rather than in field order.
  EXPECT_EQ(to_compact_json(user_to_json(reply->user)),
            R"({"created_at":"","email":"a@b.c","id":7,"is_admin":1,"max_file_size":null,)"
            R"("name":"","tts_daily_limit":null})");

  // A Cyrillic name and both limits set check that a full record survives the round trip
  // unchanged.
  User full{3, "e", "Имя", 0, 1048576, 5000, "2024-01-02 03:04:05"};
  auto back = read_user(user_to_json(full));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full);
}

TEST(AccountRecords, MeInfoFromTextAndBack) {
  struct Case {
    const char* text;
    const char* want;  // compact text in field order, or the error
  };
  // Missing parts default to zeros and empty strings, and extra top-level keys are ignored. Both
  // parts accept the positional array form. A repeated key fails with its position, and
  // daily_limit is a plain i64, so null is refused. Empty text fails at column 0.
  const Case cases[] = {
      {R"({"user":{"id":7,"name":"N"}})",
       R"({"user":{"id":7,"email":"","name":"N","is_admin":0,"max_file_size":null,)"
       R"("tts_daily_limit":null,"created_at":""},"usage":{"today_chars":0,"month_chars":0,)"
       R"("total_chars":0,"yandex_chars":0,"total_bytes":0,"daily_limit":0}})"},
      {R"({"usage":{"today_chars":5,"daily_limit":-1},"extra":1})",
       R"({"user":{"id":0,"email":"","name":"","is_admin":0,"max_file_size":null,)"
       R"("tts_daily_limit":null,"created_at":""},"usage":{"today_chars":5,"month_chars":0,)"
       R"("total_chars":0,"yandex_chars":0,"total_bytes":0,"daily_limit":-1}})"},
      {R"([[1,"e"],[1,2,3,4,5,6]])",
       R"({"user":{"id":1,"email":"e","name":"","is_admin":0,"max_file_size":null,)"
       R"("tts_daily_limit":null,"created_at":""},"usage":{"today_chars":1,"month_chars":2,)"
       R"("total_chars":3,"yandex_chars":4,"total_bytes":5,"daily_limit":6}})"},
      {R"({"user":{"id":1},"user":{"id":2}})", "duplicate field `user` at line 1 column 23"},
      {"{\"usage\":\n {\"daily_limit\":null}}",
       "usage: daily_limit: invalid type: null, expected i64"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"<html>", "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected struct MeInfo"},
  };
  for (const auto& c : cases) {
    auto info = read_me_info(c.text);
    // On success the re-written text is compared, on failure the error text, so one string column
    // covers both outcomes.
    EXPECT_EQ(info ? me_info_to_json_text(*info) : info.error(), c.want) << c.text;
  }
  // Unlike user_to_json through to_compact_json, this writer keeps field order instead of sorting
  // the keys.
  EXPECT_EQ(usage_to_json_text(Usage{1, 2, 3, 4, 5, 6}),
            R"({"today_chars":1,"month_chars":2,"total_chars":3,"yandex_chars":4,)"
            R"("total_bytes":5,"daily_limit":6})");
}

}  // namespace
}  // namespace zelt
