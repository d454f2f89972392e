/*
 * Sends PUT and DELETE requests for one cloud document. Both go through send_doc_request, which
 * builds the "docs/<id>" URL with the token, takes the shared HTTP client from the app state and
 * returns the reply text. The update parses that text as a doc-route reply; the delete only
 * reports success or the error. The shorter overload reads the server URL from the settings at
 * each call.
 */
#include "api/doc_update.hpp"

#include "api/api.hpp"
#include "state/app_state.hpp"

namespace zelt {

namespace {

Result<std::string> send_doc_request(AppState& state, std::string_view server_url,
                                     HttpMethod method, std::int64_t remote_id, const Json* body,
                                     const std::string& token) {
  // Wrapped so the URL builder and request builder, which take an optional bearer, always receive
  // one here.
  const std::optional<std::string> bearer = token;
  std::string url = build_api_url(server_url, "docs/" + std::to_string(remote_id), bearer);
  ZELT_TRY(auto client, shared_http_client(state.api_client));
  return api_send(client, api_http_request(method, std::move(url), bearer, body));
}

}  // namespace

Result<docs_route::R> api_update_doc(AppState& state, std::string_view server_url,
                                     std::int64_t remote_id, const Json& body,
                                     const std::string& token) {
  ZELT_TRY(auto text,
           send_doc_request(state, server_url, HttpMethod::Put, remote_id, &body, token));
  return read_doc_route_reply(text);
}

Result<docs_route::R> api_update_doc(AppState& state, std::int64_t remote_id, const Json& body,
                                     const std::string& token) {
  return api_update_doc(state, state.settings().server_url, remote_id, body, token);
}

Status api_delete_doc(AppState& state, std::string_view server_url, std::int64_t remote_id,
                      const std::string& token) {
  ZELT_TRY_STATUS(
      send_doc_request(state, server_url, HttpMethod::Delete, remote_id, nullptr, token));
  return {};
}

}  // namespace zelt
