#pragma once
// The service's category records and the requests that mirror category changes to it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;

// One category as the service keeps it; read from replies, never written.
struct ServerCategory {
  std::int64_t id = 0;
  std::string name;

  bool operator==(const ServerCategory&) const = default;
};

// Object or array form; a value of another type fails naming "struct ServerCategory".
Result<ServerCategory> read_server_category(const Json& value);

// The request core with a 2xx body read as one ServerCategory (the JSON reader's message, with
// line and column for faults of the text, when it does not read).
Result<ServerCategory> api_category_call(AppState& state, HttpMethod method, std::string_view route,
                                         const std::optional<std::string>& token,
                                         const std::optional<Json>& body);

// POST "categories" {"name"}: the category the service made. A reply without an id (or with id
// 0) is a failure, "no_id": the service has no category 0, and two such replies would otherwise
// give two categories one id.
Result<ServerCategory> api_create_category(AppState& state, const std::string& token,
                                           const std::string& name);
// The same to the service at server_url rather than the one the settings name when it starts:
// for a caller that may have to take the category back from the service that made it.
Result<ServerCategory> api_create_category_at(AppState& state, std::string_view server_url,
                                              const std::string& token, const std::string& name);

// GET "categories": the service's list from the reply {"categories": [...]}, in its order.
Result<std::vector<ServerCategory>> api_list_categories(AppState& state, const std::string& token);

// "categories/<id>" with the id in decimal.
std::string category_route(std::int64_t id);

}  // namespace zelt
