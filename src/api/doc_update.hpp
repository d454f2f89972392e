#pragma once
// Changing a cloud document's title or category on the service, or removing it.

#include <cstdint>
#include <string>
#include <string_view>

#include "api/server_doc.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;

// PUT "docs/<remote id>" with a JSON body ({"title": ...} or {"category_id": n}) and the token,
// to the service at server_url. The service's reply record, or the request core's error string.
Result<docs_route::R> api_update_doc(AppState& state, std::string_view server_url,
                                     std::int64_t remote_id, const Json& body,
                                     const std::string& token);
// The same to the service the settings name.
Result<docs_route::R> api_update_doc(AppState& state, std::int64_t remote_id, const Json& body,
                                     const std::string& token);

// DELETE "docs/<remote id>" with the token, to the service at server_url; the request core's
// error string on failure.
Status api_delete_doc(AppState& state, std::string_view server_url, std::int64_t remote_id,
                      const std::string& token);

}  // namespace zelt
