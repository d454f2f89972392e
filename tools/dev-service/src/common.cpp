/*
 * Shared helpers for the route handlers: JSON replies and body reading, token lookup, id parsing,
 * UTC clock text and the public view of a user. Handlers set their replies through these, so
 * whenever read_json_body or authenticate answers none, an error response has already been
 * written. Store access goes through Context's lock, and authenticate holds it only while it looks
 * the session up.
 */
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "audio_key.hpp"
#include "context.hpp"
#include "crypto.hpp"

namespace devsvc {

void Context::save_locked() {
  // A failed save is only logged; the caller's reply is unaffected.
  if (auto saved = save_store(store, store_file()); !saved) {
    std::fprintf(stderr, "cannot save the state: %s\n", saved.error().c_str());
  }
}

void reply_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // The replace handler turns invalid UTF-8 in strings into U+FFFD instead of throwing while the
  // reply is built.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& code) {
  reply_json(res, status, json{{"error", code}});
}

std::optional<json> read_json_body(Call& call) {
  // The size limit is checked before parsing, so an oversized body is never parsed.
  if (call.req.body.size() > kMaxJsonBody) {
    reply_error(call.res, 413, "too_large");
    return std::nullopt;
  }
  // With exceptions turned off, malformed input yields a discarded value rather than throwing;
  // arrays and scalars are refused as well.
  json body = json::parse(call.req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    reply_error(call.res, 400, "bad_json");
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> string_member(const json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string bearer_or_query_token(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // The header must hold something after "Bearer ". Otherwise, or when there is no header, the
  // token query parameter is used, which may be empty.
  if (header.size() > kBearer.size() && header.compare(0, kBearer.size(), kBearer) == 0) {
    return header.substr(kBearer.size());
  }
  return req.get_param_value("token");
}

std::optional<std::int64_t> authenticate(Context& ctx, Call& call) {
  const std::string token = bearer_or_query_token(call.req);
  if (!token.empty()) {
    // Sessions are looked up by the SHA-256 of the token. A session whose user no longer exists
    // counts as unauthorized.
    const std::string hash = sha256_hex(token);
    std::lock_guard guard(ctx.lock);
    const auto it = ctx.store.sessions.find(hash);
    if (it != ctx.store.sessions.end() && find_user(ctx.store, it->second) != nullptr) {
      return it->second;
    }
  }
  reply_error(call.res, 401, "unauthorized");
  return std::nullopt;
}

std::optional<std::int64_t> read_id(std::string_view text) {
  // Nineteen digits is the longest int64 text; from_chars still reports a 19-digit value above the
  // int64 maximum as out of range. Leading zeros pass, so "007" reads as 7, while "0" is refused.
  if (text.empty() || text.size() > 19) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

namespace {

std::string format_utc(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // gmtime_r writes into the local parts, so concurrent handlers do not share a static result.
  gmtime_r(&now, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &parts);
  return buffer;
}

}  // namespace

std::string now_text() {
  return format_utc("%Y-%m-%d %H:%M:%S");
}
std::string today_text() {
  return format_utc("%Y-%m-%d");
}
std::int64_t now_seconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::string trim_white_space(std::string_view text) {
  std::size_t first = std::string_view::npos;
  // last marks the end of the last non-white scalar, so trailing white space is cut along with the
  // leading run; text that is all white space gives the empty string.
  std::size_t last = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_white_space(next_scalar(text, pos))) continue;
    if (first == std::string_view::npos) first = start;
    last = pos;
  }
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, last - first));
}

json user_json(const Context& ctx, const User& user) {
  const auto& o = ctx.options;
  // is_admin is always 0 here, and a daily limit of zero or less shows as null.
  return json{{"id", user.id},
              {"email", user.email},
              {"name", user.name},
              {"is_admin", 0},
              {"max_file_size", o.max_file_size},
              {"tts_daily_limit", o.daily_limit > 0 ? json(o.daily_limit) : json(nullptr)},
              {"created_at", user.created_at}};
}

}  // namespace devsvc
