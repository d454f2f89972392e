// auth/*: registration, sign-in and -out, the current user, letters and their links.

#include <chrono>

#include "audio_key.hpp"
#include "context.hpp"
#include "crypto.hpp"
#include "letters.hpp"

namespace devsvc {
namespace {

// Counted in Unicode scalars, not bytes.
constexpr std::size_t kMinPasswordChars = 8;
// Letters per address within a rolling hour.
constexpr std::size_t kMaxLettersPerHour = 3;
// Code lifetime in seconds: one day.
constexpr std::int64_t kCodeLifetime = 24 * 3600;

// Examples: "a@b" passes, while "@b", "a@", "a@b@c" and "a b@c" fail. The length cap is 254 bytes.
bool plausible_email(const std::string& email) {
  const std::size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.size() > 254) {
    return false;
  }
  for (std::size_t pos = 0; pos < email.size();) {
    // next_scalar advances pos, so the loop walks the text one scalar at a time.
    if (is_white_space(next_scalar(email, pos))) return false;
  }
  return email.find('@', at + 1) == std::string::npos;
}

std::string start_session_locked(Context& ctx, std::int64_t user_id) {
  const std::string token = random_hex(32);
  // Only the SHA-256 of the token is stored; the raw token reaches the client once, and later
  // lookups hash what the client sends.
  ctx.store.sessions[sha256_hex(token)] = user_id;
  return token;
}

// Under the lock: whether another letter to this address may go out now; counts it if so.
bool letter_allowed_locked(Context& ctx, const std::string& email) {
  // Keyed by the lowercased address, so case variants share one budget.
  auto& sent = ctx.store.letters_sent[lower_ascii(email)];
  const std::int64_t now = now_seconds();
  while (!sent.empty() && sent.front() <= now - 3600) sent.pop_front();
  if (sent.size() >= kMaxLettersPerHour) return false;
  sent.push_back(now);
  return true;
}

// Under the lock: a new code for the user and the letter that carries its link.
bool send_code_locked(Context& ctx, const User& user, const std::string& kind) {
  const std::string code = random_hex(20);
  // The store keeps only the hash and the expiry; the plain code exists only in the letter's link.
  ctx.store.codes.push_back({sha256_hex(code), user.id, kind, now_seconds() + kCodeLifetime});
  Letter letter;
  letter.to = user.email;
  if (kind == "confirm") {
    letter.subject = "Confirm your address";
    letter.body = "Open the link to confirm your address.";
  } else {
    letter.subject = "Reset your password";
    letter.body = "Open the link to choose a new password.";
  }
  // `kind` is "confirm" or "reset", which are also action names in handle_auth, so the link opens
  // that route with the code as a query parameter.
  letter.link = ctx.base_url + "/api/index.php?r=auth/" + kind + "&code=" + code;
  return send_letter(ctx, letter);
}

// Under the lock: the user id behind a live code of this kind, consumed when `take` is set.
std::optional<std::int64_t> find_code_locked(Context& ctx, const std::string& code,
                                             const std::string& kind, bool take) {
  if (code.empty()) return std::nullopt;
  const std::string hash = sha256_hex(code);
  const std::int64_t now = now_seconds();
  for (auto it = ctx.store.codes.begin(); it != ctx.store.codes.end(); ++it) {
    // Expired codes are skipped but not removed.
    if (it->kind != kind || it->expires < now || !constant_equal(it->hash, hash)) continue;
    const std::int64_t user_id = it->user_id;
    // The function returns right after the erase, so the invalidated iterator is never used.
    if (take) ctx.store.codes.erase(it);
    return user_id;
  }
  return std::nullopt;
}

json usage_json_locked(Context& ctx, std::int64_t user_id) {
  // operator[] inserts an empty record for a user with no usage, which reports zeros.
  const UsageRecord& u = ctx.store.usage[user_id];
  const std::string today = today_text();
  // The last 30 days, today included.
  const std::time_t since = std::time(nullptr) - 29 * 24 * 3600;
  std::tm parts{};
  gmtime_r(&since, &parts);
  char first_day[16];
  std::strftime(first_day, sizeof first_day, "%Y-%m-%d", &parts);
  std::int64_t today_chars = 0;
  std::int64_t month_chars = 0;
  for (const auto& [day, chars] : u.days) {
    if (day == today) today_chars = chars;
    // Day keys are compared as text with a zero-padded year-month-day string, which orders the
    // same way as the dates.
    if (day >= first_day) month_chars += chars;
  }
  return json{{"today_chars", today_chars},   {"month_chars", month_chars},
              {"total_chars", u.total_chars}, {"yandex_chars", 0},
              {"total_bytes", u.total_bytes}, {"daily_limit", ctx.options.daily_limit}};
}

// The same work as a real check, so an unknown address takes as long as a wrong password.
bool check_password_of(const std::optional<User>& user, const std::string& password) {
  // A function-local static, hashed once on first use. An unknown address still pays for one
  // verification.
  static const PasswordHash dummy = hash_password(random_hex(16));
  if (user) return verify_password(password, user->password);
  verify_password(password, dummy);
  return false;
}

// Returns a copy so that the slow password check can run without holding the lock.
std::optional<User> copy_user_by_email(Context& ctx, const std::string& email) {
  std::lock_guard guard(ctx.lock);
  const User* user = find_user_by_email(ctx.store, email);
  return user ? std::optional<User>(*user) : std::nullopt;
}

void too_many_attempts(Call& call) {
  reply_error(call.res, 429, "too_many_attempts");
}

// Every password check from an address that guessed wrong too often is refused unheard, the
// right password included, until the window moves on.
bool guesses_used_up(Context& ctx, const Call& call) {
  std::lock_guard guard(ctx.lock);
  return ctx.guesses.full(call.req.remote_addr, AttemptCounter::Clock::now());
}

void wrong_password(Context& ctx, Call& call) {
  {
    std::lock_guard guard(ctx.lock);
    ctx.guesses.add(call.req.remote_addr, AttemptCounter::Clock::now());
  }
  reply_error(call.res, 401, "bad_credentials");
}

// Order of steps: validate input, count the sign-up attempt (even one that later hits
// email_exists), hash the password outside the lock, then check and take the address under one
// lock. This way two simultaneous registrations of one address cannot both succeed.
void auth_register(Context& ctx, Call& call) {
  auto body = read_json_body(call);
  if (!body) return;
  const std::string email = trim_white_space(string_member(*body, "email").value_or(""));
  const std::string name = trim_white_space(string_member(*body, "name").value_or(""));
  const std::string password = string_member(*body, "password").value_or("");
  if (!plausible_email(email)) return reply_error(call.res, 400, "bad_email");
  if (count_scalars(password) < kMinPasswordChars) {
    return reply_error(call.res, 400, "weak_password");
  }
  {
    std::lock_guard guard(ctx.lock);
    const auto now = AttemptCounter::Clock::now();
    if (ctx.signups.full(call.req.remote_addr, now)) return too_many_attempts(call);
    ctx.signups.add(call.req.remote_addr, now);
  }
  // Hashing takes a while: outside the lock, then the address is checked and taken in one go.
  PasswordHash hash = hash_password(password);
  std::lock_guard guard(ctx.lock);
  if (find_user_by_email(ctx.store, email) != nullptr) {
    return reply_error(call.res, 409, "email_exists");
  }
  User user;
  // Ids come from a counter in the store and are never reused.
  user.id = ctx.store.next_user_id++;
  user.email = email;
  user.name = name;
  user.password = std::move(hash);
  user.confirmed = ctx.options.auto_confirm;
  user.created_at = now_text();
  // The store gets a copy; the local `user` is used for the reply.
  ctx.store.users.push_back(user);
  if (ctx.options.auto_confirm) {
    const std::string token = start_session_locked(ctx, user.id);
    ctx.save_locked();
    return reply_json(call.res, 200, json{{"token", token}, {"user", user_json(ctx, user)}});
  }
  // Counts this confirmation letter against the address's hourly budget. The result does not stop
  // this first letter.
  letter_allowed_locked(ctx, email);
  const bool sent = send_code_locked(ctx, user, "confirm");
  ctx.save_locked();
  // The account exists whether or not the letter went out; email_sent reports which.
  reply_json(call.res, 200, json{{"pending_confirmation", true}, {"email_sent", sent}});
}

// The guess limit is checked before any hashing. The password is checked before the confirmation
// state, so "not_confirmed" is only shown to someone who knows the password.
void auth_login(Context& ctx, Call& call) {
  auto body = read_json_body(call);
  if (!body) return;
  const std::string email = trim_white_space(string_member(*body, "email").value_or(""));
  const std::string password = string_member(*body, "password").value_or("");
  if (guesses_used_up(ctx, call)) return too_many_attempts(call);
  const std::optional<User> user = copy_user_by_email(ctx, email);
  if (!check_password_of(user, password)) return wrong_password(ctx, call);
  // check_password_of is true only when a user was found, so `user` holds a value here.
  if (!user->confirmed) return reply_error(call.res, 403, "not_confirmed");
  std::lock_guard guard(ctx.lock);
  const std::string token = start_session_locked(ctx, user->id);
  ctx.save_locked();
  reply_json(call.res, 200, json{{"token", token}, {"user", user_json(ctx, *user)}});
}

void auth_logout(Context& ctx, Call& call) {
  if (!authenticate(ctx, call)) return;
  std::lock_guard guard(ctx.lock);
  // authenticate has already accepted this token, so its hash names the current session.
  ctx.store.sessions.erase(sha256_hex(bearer_or_query_token(call.req)));
  ctx.save_locked();
  reply_json(call.res, 200, json{{"ok", true}});
}

void auth_me(Context& ctx, Call& call) {
  const auto user_id = authenticate(ctx, call);
  if (!user_id) return;
  std::lock_guard guard(ctx.lock);
  const User* user = find_user(ctx.store, *user_id);
  reply_json(call.res, 200,
             json{{"user", user_json(ctx, *user)}, {"usage", usage_json_locked(ctx, *user_id)}});
}

// Answers ok for unknown addresses. 503 is possible only when an account exists and its letter
// failed to write.
void auth_forgot(Context& ctx, Call& call) {
  auto body = read_json_body(call);
  if (!body) return;
  const std::string email = trim_white_space(string_member(*body, "email").value_or(""));
  std::lock_guard guard(ctx.lock);
  // Counted for unknown addresses too, so the answer tells nothing about who has an account.
  if (!letter_allowed_locked(ctx, email)) return reply_error(call.res, 429, "rate_limited");
  if (const User* user = find_user_by_email(ctx.store, email)) {
    const bool sent = send_code_locked(ctx, *user, "reset");
    ctx.save_locked();
    if (!sent) return reply_error(call.res, 503, "mail_unavailable");
  }
  reply_json(call.res, 200, json{{"ok", true}});
}

// Requires the password, so nobody else can make letters go to an address. An already confirmed
// account gets confirmed:true and no letter.
void auth_resend(Context& ctx, Call& call) {
  auto body = read_json_body(call);
  if (!body) return;
  const std::string email = trim_white_space(string_member(*body, "email").value_or(""));
  const std::string password = string_member(*body, "password").value_or("");
  if (guesses_used_up(ctx, call)) return too_many_attempts(call);
  const std::optional<User> user = copy_user_by_email(ctx, email);
  if (!check_password_of(user, password)) return wrong_password(ctx, call);
  if (user->confirmed) return reply_json(call.res, 200, json{{"confirmed", true}});
  std::lock_guard guard(ctx.lock);
  if (!letter_allowed_locked(ctx, email)) return reply_error(call.res, 429, "rate_limited");
  const bool sent = send_code_locked(ctx, *user, "confirm");
  ctx.save_locked();
  if (!sent) return reply_error(call.res, 503, "mail_unavailable");
  reply_json(call.res, 200, json{{"ok", true}});
}

void auth_confirm(Context& ctx, Call& call) {
  std::lock_guard guard(ctx.lock);
  // take=true consumes the code, so a link confirms once; an unknown, expired or used code gives
  // 404.
  const auto user_id = find_code_locked(ctx, call.req.get_param_value("code"), "confirm", true);
  User* user = user_id ? find_user(ctx.store, *user_id) : nullptr;
  if (user == nullptr) return reply_error(call.res, 404, "not_found");
  user->confirmed = true;
  ctx.save_locked();
  reply_json(call.res, 200, json{{"confirmed", true}});
}

// GET: a small form for the new password; POST (that form, or JSON {code, password}): sets it.
void auth_reset(Context& ctx, Call& call) {
  if (call.req.method == "GET") {
    const std::string code = call.req.get_param_value("code");
    {
      std::lock_guard guard(ctx.lock);
      // Looked up without consuming the code, so the form can be opened any number of times.
      if (!find_code_locked(ctx, code, "reset", false)) {
        return reply_error(call.res, 404, "not_found");
      }
    }
    // The code is hex (checked above), so it is safe inside the attribute.
    call.res.status = 200;
    call.res.set_content(
        "<!doctype html><meta charset=\"utf-8\"><title>New password</title>"
        "<form method=\"post\" action=\"/api/index.php?r=auth/reset\">"
        "<input type=\"hidden\" name=\"code\" value=\"" +
            code +
            "\"><input type=\"password\" name=\"password\" minlength=\"8\" autofocus>"
            "<button>Set password</button></form>\n",
        "text/html; charset=utf-8");
    return;
  }
  std::string code = call.req.get_param_value("code");
  std::string password = call.req.get_param_value("password");
  // A form post supplies the fields as parameters. With a JSON content type the body's members
  // replace them.
  if (call.req.get_header_value("Content-Type").starts_with("application/json")) {
    auto body = read_json_body(call);
    if (!body) return;
    code = string_member(*body, "code").value_or("");
    password = string_member(*body, "password").value_or("");
  }
  if (count_scalars(password) < kMinPasswordChars) {
    return reply_error(call.res, 400, "weak_password");
  }
  // Hashing happens outside the lock. The code is consumed only after the strength check, so a
  // weak attempt leaves the link usable.
  PasswordHash hash = hash_password(password);
  std::lock_guard guard(ctx.lock);
  const auto user_id = find_code_locked(ctx, code, "reset", true);
  User* user = user_id ? find_user(ctx.store, *user_id) : nullptr;
  if (user == nullptr) return reply_error(call.res, 404, "not_found");
  user->password = std::move(hash);
  // A new password ends every session of the old one.
  std::erase_if(ctx.store.sessions, [&](const auto& s) { return s.second == user->id; });
  ctx.save_locked();
  reply_json(call.res, 200, json{{"ok", true}});
}

}  // namespace

void handle_auth(Context& ctx, Call& call) {
  // Exactly two segments are accepted; the second names the action.
  if (call.segments.size() != 2) return reply_error(call.res, 404, "not_found");
  const std::string& what = call.segments[1];
  const std::string& method = call.req.method;
  struct Route {
    const char* name;
    const char* method;
    void (*handler)(Context&, Call&);
  };
  static const Route routes[] = {
      {"register", "POST", auth_register}, {"login", "POST", auth_login},
      {"logout", "POST", auth_logout},     {"me", "GET", auth_me},
      {"forgot", "POST", auth_forgot},     {"resend-confirmation", "POST", auth_resend},
      {"confirm", "GET", auth_confirm},    {"reset", "GET", auth_reset},
      {"reset", "POST", auth_reset},
  };
  bool known = false;
  // The scan continues past a name match with the wrong method, because "reset" has two rows.
  // Example: GET auth/login gives 405, while GET auth/nope gives 404.
  for (const Route& r : routes) {
    if (what != r.name) continue;
    known = true;
    if (method == r.method) return r.handler(ctx, call);
  }
  reply_error(call.res, known ? 405 : 404, known ? "method_not_allowed" : "not_found");
}

}  // namespace devsvc
