#include "api/server_category.hpp"

#include "api/api.hpp"
#include "state/app_state.hpp"
#include "state/record_reader.hpp"

namespace zelt {

Result<ServerCategory> read_server_category(const Json& value) {
  ServerCategory c;
  ZELT_TRY_STATUS(record::read_fields(
      value, "struct ServerCategory",
      {
          {"id", [&](const Json& v) { return record::read_i64(v, c.id); }},
          {"name", [&](const Json& v) { return record::read_string(v, c.name); }},
      },
      /*accept_array=*/true));
  return c;
}

Result<ServerCategory> api_category_call(AppState& state, HttpMethod method, std::string_view route,
                                         const std::optional<std::string>& token,
                                         const std::optional<Json>& body) {
  ZELT_TRY(auto text, api_request_text(state, method, route, token, body));
  ZELT_TRY(Json value, parse_json_strict(text));
  return read_server_category(value);
}

Result<ServerCategory> api_create_category(AppState& state, const std::string& token,
                                           const std::string& name) {
  const std::string server_url = state.inner.lock()->settings.server_url;
  return api_create_category_at(state, server_url, token, name);
}

Result<ServerCategory> api_create_category_at(AppState& state, std::string_view server_url,
                                              const std::string& token, const std::string& name) {
  Json body = Json::object();
  body["name"] = name;
  ZELT_TRY(Json value,
           api_request_at(state, server_url, HttpMethod::Post, "categories", token, body));
  ZELT_TRY(auto created, read_server_category(value));
  if (created.id == 0) return fail("no_id");
  return created;
}

Result<std::vector<ServerCategory>> api_list_categories(AppState& state, const std::string& token) {
  ZELT_TRY(auto text, api_request_text(state, HttpMethod::Get, "categories", token));
  ZELT_TRY(Json value, parse_json_strict(text));
  std::vector<ServerCategory> list;
  ZELT_TRY_STATUS(record::read_fields(value, "struct R",
                                      {{"categories",
                                        [&](const Json& v) {
                                          return record::read_list<ServerCategory>(
                                              v, "a sequence of struct ServerCategory",
                                              read_server_category, list);
                                        }}},
                                      /*accept_array=*/true));
  return list;
}

std::string category_route(std::int64_t id) {
  return "categories/" + std::to_string(id);
}

}  // namespace zelt
