/*
 * Turns the service's account replies into User, Usage and MeInfo records and back into JSON text,
 * and performs the "auth/me" and "auth/logout" requests. Readers go through record::read_fields
 * with one lambda per key, each writing into the record being filled. Writers build an
 * OrderedJson, so keys come out in the order they are assigned. api_me maps a refused status to an
 * error string before it reads the body, while api_logout only checks that the reply was 2xx.
 */
#include "api/account.hpp"

#include "api/api.hpp"
#include "api/http_client.hpp"
#include "state/app_state.hpp"
#include "state/record_reader.hpp"

namespace zelt {

namespace {

// Fills u in place, so a key the value lacks leaves that field as it was; read_user starts from a
// default User, so missing keys get the header's defaults. Keep the entries in field order, which
// the header ties to the array form.
Status read_user_fields(const Json& value, User& u) {
  return record::read_fields(
      value, "struct User",
      {
          {"id", [&](const Json& v) { return record::read_i64(v, u.id); }},
          {"email", [&](const Json& v) { return record::read_string(v, u.email); }},
          {"name", [&](const Json& v) { return record::read_string(v, u.name); }},
          {"is_admin", [&](const Json& v) { return record::read_i64(v, u.is_admin); }},
          {"max_file_size",
           [&](const Json& v) { return record::read_optional_i64(v, u.max_file_size); }},
          {"tts_daily_limit",
           [&](const Json& v) { return record::read_optional_i64(v, u.tts_daily_limit); }},
          {"created_at", [&](const Json& v) { return record::read_string(v, u.created_at); }},
      },
      /*accept_array=*/true);
}

// The six counters are read the same way; a reply without "usage" leaves every counter at zero.
Status read_usage_fields(const Json& value, Usage& u) {
  return record::read_fields(
      value, "struct Usage",
      {
          {"today_chars", [&](const Json& v) { return record::read_i64(v, u.today_chars); }},
          {"month_chars", [&](const Json& v) { return record::read_i64(v, u.month_chars); }},
          {"total_chars", [&](const Json& v) { return record::read_i64(v, u.total_chars); }},
          {"yandex_chars", [&](const Json& v) { return record::read_i64(v, u.yandex_chars); }},
          {"total_bytes", [&](const Json& v) { return record::read_i64(v, u.total_bytes); }},
          {"daily_limit", [&](const Json& v) { return record::read_i64(v, u.daily_limit); }},
      },
      /*accept_array=*/true);
}

// An absent limit is written as null rather than left out, so every user record carries all seven
// keys.
OrderedJson optional_number(const std::optional<std::int64_t>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// Assignment order is the output key order: id, email, name, is_admin, max_file_size,
// tts_daily_limit, created_at.
OrderedJson user_record(const User& u) {
  OrderedJson j = OrderedJson::object();
  j["id"] = u.id;
  j["email"] = u.email;
  j["name"] = u.name;
  j["is_admin"] = u.is_admin;
  j["max_file_size"] = optional_number(u.max_file_size);
  j["tts_daily_limit"] = optional_number(u.tts_daily_limit);
  j["created_at"] = u.created_at;
  return j;
}

OrderedJson usage_record(const Usage& u) {
  OrderedJson j = OrderedJson::object();
  j["today_chars"] = u.today_chars;
  j["month_chars"] = u.month_chars;
  j["total_chars"] = u.total_chars;
  j["yandex_chars"] = u.yandex_chars;
  j["total_bytes"] = u.total_bytes;
  j["daily_limit"] = u.daily_limit;
  return j;
}

}  // namespace

Result<User> read_user(const Json& value) {
  User user;
  ZELT_TRY_STATUS(read_user_fields(value, user));
  return user;
}

Result<AuthReply> read_auth_reply(const Json& reply) {
  // A non-object reply fails before any user field is looked at.
  if (!reply.is_object()) return fail("no_token");
  auto token = reply.find("token");
  // A token that cannot stand in a header would make every later request fail to build:
  // it is no usable token.
  if (token == reply.end() || !token->is_string() || token->get_ref<const std::string&>().empty() ||
      !is_valid_header_value(token->get_ref<const std::string&>()))
    return fail("no_token");
  auto user_it = reply.find("user");
  // A missing "user" becomes a null value, which the reader rejects as a wrong type naming "struct
  // User".
  ZELT_TRY(User user, read_user(user_it == reply.end() ? Json(nullptr) : *user_it));
  return AuthReply{token->get<std::string>(), std::move(user)};
}

Json user_to_json(const User& u) {
  // A plain Json keeps its members in key order.
  return Json(user_record(u));
}

Result<MeInfo> read_me_info(std::string_view json_text) {
  // The strict parse rejects text faults such as a repeated key before any field is read.
  ZELT_TRY(Json value, parse_json_strict(json_text));
  MeInfo info;
  // Both members go through the same field readers, so a reply with "user" but no "usage" still
  // succeeds with zero counters.
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct MeInfo",
      {
          {"user", [&](const Json& v) { return read_user_fields(v, info.user); }},
          {"usage", [&](const Json& v) { return read_usage_fields(v, info.usage); }},
      },
      /*accept_array=*/true));
  return info;
}

std::string me_info_to_json_text(const MeInfo& info) {
  OrderedJson j = OrderedJson::object();
  j["user"] = user_record(info.user);
  j["usage"] = usage_record(info.usage);
  return to_compact_json(j);
}

std::string usage_to_json_text(const Usage& usage) {
  return to_compact_json(usage_record(usage));
}

Result<MeInfo> api_me(AppState& state, const std::string& token,
                      std::chrono::milliseconds timeout) {
  // The client is picked by the state's shared configuration; the per-request timeout set below
  // does not change which one is used.
  ZELT_TRY(auto client, shared_http_client(state.api_client));
  HttpRequest request =
      api_http_request(HttpMethod::Get, api_url(state, "auth/me", token), token, nullptr);
  request.timeout = timeout;
  ZELT_TRY(auto reply, client.send(request));
  ApiResponse response = read_api_response(std::move(reply));
  // For example, a 401 gives "unauthorized". A 503 whose body is {"error":"unauthorized"} does not
  // end the session, so its code is rewritten to "http_503".
  if (response.status < 200 || response.status > 299) {
    if (ends_session(response.status, response.body)) return fail("unauthorized");
    // A failing service's "unauthorized" is not the session's end.
    std::string code = api_error_code(response.status, response.body);
    if (code == "unauthorized") code = "http_" + std::to_string(response.status);
    return fail(std::move(code));
  }
  // A body that arrived incomplete is empty here, so it fails in the strict parse instead of
  // producing a default MeInfo.
  return read_me_info(response.body);
}

Status api_logout(AppState& state, std::string_view server_url, const std::string& token,
                  std::chrono::milliseconds timeout) {
  ZELT_TRY(auto client, shared_http_client(state.api_client));
  // The URL is built from the given server_url rather than the settings, so the token goes back to
  // the service that issued it even after the server setting has changed.
  HttpRequest request = api_http_request(
      HttpMethod::Post, build_api_url(server_url, "auth/logout", token), token, nullptr);
  request.timeout = timeout;
  // Only the status matters here; the body of a 2xx reply is dropped.
  ZELT_TRY_STATUS(api_send(client, request));
  return {};
}

}  // namespace zelt
