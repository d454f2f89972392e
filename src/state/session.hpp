#pragma once
// The signed-in session as kept in "session.json".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace zelt {

struct Session {
  // None when signed out; an empty string is a present, empty token.
  std::optional<std::string> token;
  // The signed-in user's record as the account operations store it; null when signed out.
  nlohmann::json user;

  bool operator==(const Session&) const = default;
};

// The user id a session's user gives: its "id" member when that is a JSON integer (no fraction,
// no exponent) from 1 to 2^63 - 1, else 0.
std::uint64_t session_user_id(const nlohmann::json& user);

// "session.json" as written: {"token": ..., "user": ...}. The token member holds null, a token in
// plain text (files of earlier versions) or the protected form {"sealed": "<text>"}.
struct StoredSession {
  std::optional<std::string> plain_token;
  std::optional<std::string> sealed_token;
  nlohmann::json user;
};

Result<StoredSession> read_session(std::string_view json_text);

// The "token" member for a protected token.
nlohmann::json sealed_token_json(std::string sealed);

// The file's content: the token member as given (null or the protected form), then the user.
nlohmann::json session_to_json(const nlohmann::json& stored_token, const nlohmann::json& user);

}  // namespace zelt
