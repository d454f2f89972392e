#pragma once
// The service's account records as the program receives, keeps and hands them on: one account
// (User), its speech counters (Usage), the pair of both that "auth/me" answers (MeInfo) and the
// sign-in reply (AuthReply). They keep the service's snake_case keys everywhere. Readers follow
// the stored-record rules: missing keys take the defaults below, unknown keys are skipped, a
// value of the wrong type fails the whole reading with the JSON reader's message.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;

// Fields in the order their keys are written.
struct User {
  std::int64_t id = 0;
  std::string email;
  std::string name;
  std::int64_t is_admin = 0;  // 0 or 1, an integer on the service's side
  std::optional<std::int64_t> max_file_size;
  std::optional<std::int64_t> tts_daily_limit;
  std::string created_at;  // as the service wrote it; never parsed

  bool operator==(const User&) const = default;
};

struct Usage {
  std::int64_t today_chars = 0;
  std::int64_t month_chars = 0;
  std::int64_t total_chars = 0;
  std::int64_t yandex_chars = 0;
  std::int64_t total_bytes = 0;
  std::int64_t daily_limit = 0;  // 0 or less: no limit

  bool operator==(const Usage&) const = default;
};

struct MeInfo {
  User user;
  Usage usage;
};

struct AuthReply {
  std::string token;  // never empty, fit for an HTTP header
  User user;
};

// A User from a JSON value (object, or array of the fields in order). The message names
// "struct User" when the value is neither.
Result<User> read_user(const Json& value);

// The 2xx reply of "auth/login" or "auth/register". "no_token" unless the reply is an object
// whose "token" is a non-empty string that can stand in an HTTP header; the token is checked
// before the user. A missing or null "user" fails as a wrong type naming "struct User".
Result<AuthReply> read_auth_reply(const Json& reply);

// The session's form of a user: all seven keys (limits null when none), in key order.
Json user_to_json(const User& user);

// The body of an "auth/me" reply. Faults of the text itself (not JSON, a key given twice) carry
// the line and column.
Result<MeInfo> read_me_info(std::string_view json_text);

// Compact JSON text in field order: {"user": ..., "usage": ...} and the six counters alone.
std::string me_info_to_json_text(const MeInfo& info);
std::string usage_to_json_text(const Usage& usage);

// GET "auth/me" with the token: the current user and usage, or an error string: "unauthorized"
// exactly when the reply ends the session (ends_session), else the request core's error (the
// service's code, "http_<status>", the client's text) or the reader's message. A zero timeout
// leaves the client's own limit.
Result<MeInfo> api_me(AppState& state, const std::string& token,
                      std::chrono::milliseconds timeout = {});

// POST "auth/logout" with the token to the service at server_url, the one that issued it, for
// at most `timeout` in all. Success, or the request core's error.
Status api_logout(AppState& state, std::string_view server_url, const std::string& token,
                  std::chrono::milliseconds timeout);

}  // namespace zelt
