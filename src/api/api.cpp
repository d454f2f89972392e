/*
 * Builds and sends every service request. It assembles the URL from the server setting, route and
 * token, takes a shared client and a bearer request, then maps the reply to its 2xx body or an
 * error code. shared_http_client keeps one client per converted timeout and user agent in a static
 * map guarded by a mutex. The server URL is copied out under the state lock, and that lock is
 * released before any network wait. api_request and api_request_at parse the body only after a 2xx
 * status.
 */
#include "api/api.hpp"

#include <map>
#include <mutex>

#include "state/app_state.hpp"
#include "util/percent_encode.hpp"

namespace zelt {

Result<HttpClient> shared_http_client(const HttpClientConfig& config) {
  static std::mutex mutex;
  // Entries are never removed, so the map holds one client per distinct (timeout, user agent) pair
  // for the rest of the run.
  static std::map<std::pair<long long, std::string>, HttpClient> clients;
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(config.timeout);
  std::pair key{static_cast<long long>(timeout.count()), std::string(config.user_agent)};
  // The lock is held across the build, so two threads asking for the same new configuration end up
  // with a single cached client.
  std::lock_guard lock(mutex);
  if (auto it = clients.find(key); it != clients.end()) return it->second;
  // A failed build is returned and nothing is cached, so the next call tries again.
  ZELT_TRY(auto client, HttpClient::build(timeout, key.second));
  clients.emplace(std::move(key), client);
  return client;
}

std::string build_api_url(std::string_view server_url, std::string_view route,
                          const std::optional<std::string>& token) {
  while (server_url.ends_with('/')) server_url.remove_suffix(1);
  std::string url(server_url);
  url += "/api/index.php?r=";
  url += route;
  // Both a missing and an empty token leave the query without "&token=".
  if (token && !token->empty()) {
    url += "&token=";
    url += percent_encode(*token);
  }
  return url;
}

std::string api_url(AppState& state, std::string_view route,
                    const std::optional<std::string>& token) {
  // The lock guard is a temporary, so it is released at the end of this statement and only the
  // copied string is used afterwards.
  std::string server_url = state.inner.lock()->settings.server_url;
  return build_api_url(server_url, route, token);
}

ApiResponse read_api_response(HttpResponse response) {
  ApiResponse out;
  out.status = response.status;
  if (response.body_complete) out.body = std::move(response.body);
  return out;
}

std::string api_error_code(long status, std::string_view body) {
  // An HTML 404 page, a JSON array, or a non-string "error" all fall through and give "http_404".
  if (auto value = parse_json_strict(body); value && value->is_object()) {
    auto it = value->find("error");
    if (it != value->end() && it->is_string()) return it->get<std::string>();
  }
  return "http_" + std::to_string(status);
}

bool ends_session(long status, std::string_view body) {
  // A 401 ends the session whatever its body. A 403 ends it only with {"error":"unauthorized"}.
  if (status == 401) return true;
  return status >= 400 && status <= 499 && api_error_code(status, body) == "unauthorized";
}

HttpRequest api_http_request(HttpMethod method, std::string url,
                             const std::optional<std::string>& token, const Json* body) {
  HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  request.bearer_token = token;
  // Without a body, the request carries no content type either.
  if (body != nullptr) {
    request.body = to_compact_json(*body);
    request.content_type = "application/json";
  }
  return request;
}

Result<std::string> api_send(const HttpClient& client, const HttpRequest& request) {
  // A transport failure returns the client's own error untouched, before any status is looked at.
  ZELT_TRY(auto reply, client.send(request));
  ApiResponse response = read_api_response(std::move(reply));
  if (response.status < 200 || response.status > 299)
    return fail(api_error_code(response.status, response.body));
  return std::move(response.body);
}

Result<Json> parse_api_body(std::string_view body) {
  return parse_json_strict(body);
}

namespace {

Result<std::string> request_text_at(AppState& state, std::string_view server_url, HttpMethod method,
                                    std::string_view route, const std::optional<std::string>& token,
                                    const std::optional<Json>& body) {
  std::string url = build_api_url(server_url, route, token);
  ZELT_TRY(auto client, shared_http_client(state.api_client));
  return api_send(client, api_http_request(method, std::move(url), token, body ? &*body : nullptr));
}

}  // namespace

Result<std::string> api_request_text(AppState& state, HttpMethod method, std::string_view route,
                                     const std::optional<std::string>& token,
                                     const std::optional<Json>& body) {
  // As in api_url, the lock is dropped before the request waits.
  const std::string server_url = state.inner.lock()->settings.server_url;
  return request_text_at(state, server_url, method, route, token, body);
}

Result<Json> api_request(AppState& state, HttpMethod method, std::string_view route,
                         const std::optional<std::string>& token, const std::optional<Json>& body) {
  ZELT_TRY(auto text, api_request_text(state, method, route, token, body));
  return parse_api_body(text);
}

Result<Json> api_request_at(AppState& state, std::string_view server_url, HttpMethod method,
                            std::string_view route, const std::optional<std::string>& token,
                            const std::optional<Json>& body) {
  ZELT_TRY(auto text, request_text_at(state, server_url, method, route, token, body));
  return parse_api_body(text);
}

}  // namespace zelt
