#include "commands/account.hpp"

#include "api/account.hpp"
#include "api/api.hpp"
#include "commands/category_sync.hpp"
#include "state/app_state.hpp"

namespace zelt {

namespace {

// The kind of a JSON value as the reader's faults name it, without the value itself.
std::string_view json_kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Json credentials(const std::string& email, const Password& password) {
  Json body = Json::object();
  body["email"] = email;
  body["password"] = password.text;
  return body;
}

// Stores the session of a sign-in reply from the service at `server_url`, syncs the account's
// categories (the outcome is dropped: a sign-in stands without it) and answers {"user": ...}.
Result<Json> sign_in(AppState& state, const std::string& server_url, AuthReply reply) {
  Json user = user_to_json(reply.user);
  const std::string token = reply.token;
  if (Status stored = sign_in_user_library(state, server_url, std::move(reply.token), user);
      !stored) {
    // Not stored (a full disk): the session file names no account now, and memory follows it,
    // so that no later save stores a sign-in that answered a failure. Nothing was installed when
    // the settings moved to another service meanwhile, or when reading the account's library
    // failed: then nothing is switched, nor read (a switch's read moves the single library of an
    // earlier version, which stays whole for the next sign-in).
    if (stored.error() != "account_changed" && state.session_token() == token)
      (void)switch_user_library_if(state, token, std::nullopt, nullptr);
    return fail(std::move(stored.error()));
  }
  (void)sync_categories(state, state.session_token().value_or(""));
  Json answer = Json::object();
  answer["user"] = std::move(user);
  return answer;
}

}  // namespace

Result<Password> ArgTraits<Password>::read(const Json& v) {
  if (!v.is_string())
    return fail("invalid type: " + std::string(json_kind(v)) + ", expected a string");
  return Password{v.get<std::string>()};
}

Result<Json> login(const CommandContext& ctx, const std::string& email, const Password& password) {
  AppState& state = *ctx.state;
  // The token answered belongs to this service, whatever the settings name by then.
  const std::string server_url = state.settings().server_url;
  ZELT_TRY(Json reply, api_request_at(state, server_url, HttpMethod::Post, "auth/login",
                                      std::nullopt, credentials(email, password)));
  ZELT_TRY(AuthReply auth, read_auth_reply(reply));
  return sign_in(state, server_url, std::move(auth));
}

Result<Json> register_account(const CommandContext& ctx, const std::string& email,
                              const Password& password, const std::string& name) {
  AppState& state = *ctx.state;
  Json body = credentials(email, password);
  body["name"] = name;
  const std::string server_url = state.settings().server_url;
  ZELT_TRY(Json reply, api_request_at(state, server_url, HttpMethod::Post, "auth/register",
                                      std::nullopt, body));
  if (reply.is_object()) {
    auto pending = reply.find("pending_confirmation");
    if (pending != reply.end() && pending->is_boolean() && pending->get<bool>()) {
      auto sent = reply.find("email_sent");
      Json answer = Json::object();
      answer["email_sent"] = sent != reply.end() && sent->is_boolean() && sent->get<bool>();
      answer["pending_confirmation"] = true;
      return answer;
    }
  }
  ZELT_TRY(AuthReply auth, read_auth_reply(reply));
  return sign_in(state, server_url, std::move(auth));
}

Result<Json> logout(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  std::optional<std::string> token;
  std::string server_url;
  {
    auto inner = state.inner.lock();
    token = inner->session.token;
    server_url = inner->settings.server_url;
  }
  // Signed out here at once, whatever the service does; in memory whatever the save says (a
  // failed save has removed the session file).
  Status switched = switch_user_library(state, std::nullopt, nullptr);
  // Only then is the service told, at the address that issued the token and as briefly as the
  // start asks who is signed in: a service that takes the request and never answers holds no
  // sign-out, and its answer changes nothing here.
  if (token) (void)api_logout(state, server_url, *token, kStartRequestTimeout);
  ZELT_TRY_STATUS(switched);
  return Json(true);
}

Result<JsonText> me(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  auto token = state.session_token();
  if (!token) return JsonText{"null"};
  // The page's start waits for this answer: a dead network or a service that never replies
  // gives way to the cached user soon.
  auto info = api_me(state, *token, kStartRequestTimeout);
  if (info) return JsonText{me_info_to_json_text(*info)};
  if (info.error() == "unauthorized") {
    // Only the refused token's session ends: a sign-in that finished meanwhile stays.
    (void)switch_user_library_if(state, token, std::nullopt, nullptr);
    return JsonText{"null"};
  }
  // Offline or another failure: the cached user keeps the library open.
  Json cached = state.inner.lock()->session.user;
  if (cached.is_null()) return JsonText{"null"};
  auto user = read_user(cached);
  if (!user) return JsonText{"null"};
  return JsonText{me_info_to_json_text(MeInfo{*user, Usage{}})};
}

Result<JsonText> get_usage(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  auto token = state.session_token();
  if (!token) return JsonText{"null"};
  auto info = api_me(state, *token);
  if (!info) return JsonText{"null"};
  return JsonText{usage_to_json_text(info->usage)};
}

Result<Json> forgot_password(const CommandContext& ctx, const std::string& email) {
  Json body = Json::object();
  body["email"] = email;
  ZELT_TRY_STATUS(api_request(*ctx.state, HttpMethod::Post, "auth/forgot", std::nullopt, body));
  return Json(true);
}

Result<OrderedJson> resend_confirmation(const CommandContext& ctx, const std::string& email,
                                        const Password& password) {
  ZELT_TRY(auto text, api_request_text(*ctx.state, HttpMethod::Post, "auth/resend-confirmation",
                                       std::nullopt, credentials(email, password)));
  return parse_json_strict_ordered(text);
}

}  // namespace zelt
