// /admin/*: test hooks, only with --admin. Loopback only, like the rest of the service.

#include "context.hpp"
#include "letters.hpp"

namespace devsvc {
namespace {

// Checks the size before parsing, so an oversized body is never parsed. JSON that is not an
// object, such as an array, is refused. On failure the error reply is already written, and the
// caller only returns.
std::optional<json> admin_body(const httplib::Request& req, httplib::Response& res) {
  if (req.body.size() > kMaxJsonBody) {
    reply_error(res, 413, "too_large");
    return std::nullopt;
  }
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    reply_error(res, 400, "bad_json");
    return std::nullopt;
  }
  return body;
}

}  // namespace

// The handlers keep a reference to ctx, so ctx must outlive the server.
void register_admin_routes(Context& ctx, httplib::Server& server) {
  // {email}: confirms the address without its letter.
  server.Post("/admin/confirm", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = admin_body(req, res);
    if (!body) return;
    // The lock is taken only after the body is parsed, so parsing never holds it.
    std::lock_guard guard(ctx.lock);
    // An absent email is looked up as the empty string.
    User* user = find_user_by_email(ctx.store, string_member(*body, "email").value_or(""));
    if (user == nullptr) return reply_error(res, 404, "not_found");
    user->confirmed = true;
    ctx.save_locked();
    reply_json(res, 200, json{{"ok", true}});
  });
  // {email}: ends every session of the account.
  server.Post("/admin/revoke", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = admin_body(req, res);
    if (!body) return;
    std::lock_guard guard(ctx.lock);
    const User* user = find_user_by_email(ctx.store, string_member(*body, "email").value_or(""));
    if (user == nullptr) return reply_error(res, 404, "not_found");
    const std::int64_t id = user->id;
    // Sessions map a token hash to a user id, so every entry whose id matches is dropped, however
    // many there are.
    std::erase_if(ctx.store.sessions, [id](const auto& s) { return s.second == id; });
    ctx.save_locked();
    reply_json(res, 200, json{{"ok", true}});
  });
  // {spec: "ROUTE:status=N|delay=MS|cut[:times=N]"} adds a fault; {clear: true} removes all.
  server.Post("/admin/fault", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = admin_body(req, res);
    if (!body) return;
    std::lock_guard guard(ctx.lock);
    // A missing "clear" key counts as false and falls through to adding a fault.
    if (body->value("clear", false)) {
      ctx.faults.clear();
      return reply_json(res, 200, json{{"ok", true}});
    }
    auto fault = parse_fault(string_member(*body, "spec").value_or(""));
    // The parser's own message is returned, so a caller can see what was wrong with the spec.
    if (!fault)
      return reply_json(res, 400, json{{"error", "bad_fault"}, {"message", fault.error()}});
    ctx.faults.add(std::move(*fault));
    reply_json(res, 200, json{{"ok", true}});
  });
  server.Get("/admin/outbox", [&ctx](const httplib::Request&, httplib::Response& res) {
    // Reads only the outbox folder, without ctx.lock.
    reply_json(res, 200, json{{"letters", read_outbox(ctx)}});
  });
}

}  // namespace devsvc
