#pragma once
// The account commands: sign-in, registration and sign-out, the current user and usage, and the
// two letters (password reset, repeated confirmation). Sessions change only through
// switch_user_library.

#include <string>

#include "commands/command_table.hpp"

namespace zelt {

// A password argument. Its rejection names the type found, never the value.
struct Password {
  std::string text;
};

template <>
struct ArgTraits<Password> {
  static constexpr std::string_view kind = "string";
  static Result<Password> read(const Json& v);
};

// POST "auth/login"; on success the account's session and library become current, its
// categories are synced with the service, and the answer is {"user": ...}. A session that cannot
// be stored (a full disk) is not kept: signed out, with the writer's error; a change of server
// while the service answered keeps nothing either: "account_changed".
Result<Json> login(const CommandContext& ctx, const std::string& email, const Password& password);
// POST "auth/register": {"email_sent", "pending_confirmation": true} while the account waits for
// its confirmation letter (nothing stored), else signed in as by login.
Result<Json> register_account(const CommandContext& ctx, const std::string& email,
                              const Password& password, const std::string& name);
// Tells the service (when a token is held; its answer is dropped) and signs out: true, or the
// writer's error when the signed-out session cannot be stored (signed out all the same, and no
// session file left naming the account).
Result<Json> logout(const CommandContext& ctx);
// null when signed out; {"user", "usage"} from the service; signed out and null when the reply
// ends the session (a 401, or a 4xx answering exactly "unauthorized"); else the session's cached
// user with zero usage, or null. Connecting may take 3 s: the page's start waits for it.
Result<JsonText> me(const CommandContext& ctx);
// The usage counters of the signed-in account, or null on any failure. Changes nothing.
Result<JsonText> get_usage(const CommandContext& ctx);
// POST "auth/forgot" without a token: true, or the request's error.
Result<Json> forgot_password(const CommandContext& ctx, const std::string& email);
// POST "auth/resend-confirmation" without a token: the service's reply as it came.
Result<OrderedJson> resend_confirmation(const CommandContext& ctx, const std::string& email,
                                        const Password& password);

}  // namespace zelt
