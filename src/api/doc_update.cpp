#include "api/doc_update.hpp"

#include "api/api.hpp"
#include "state/app_state.hpp"

namespace zelt {

Result<docs_route::R> api_update_doc(AppState& state, std::int64_t remote_id, const Json& body,
                                     const std::string& token) {
  const std::optional<std::string> bearer = token;
  std::string url = api_url(state, "docs/" + std::to_string(remote_id), bearer);
  ZELT_TRY(auto client, shared_http_client(state.api_client));
  ZELT_TRY(auto text,
           api_send(client, api_http_request(HttpMethod::Put, std::move(url), bearer, &body)));
  return read_doc_route_reply(text);
}

}  // namespace zelt
