#pragma once
// Changing a cloud document's title or category on the service.

#include <cstdint>
#include <string>

#include "api/server_doc.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;

// PUT "docs/<remote id>" with a JSON body ({"title": ...} or {"category_id": n}) and the token.
// The service's reply record, or the request core's error string.
Result<docs_route::R> api_update_doc(AppState& state, std::int64_t remote_id, const Json& body,
                                     const std::string& token);

}  // namespace zelt
