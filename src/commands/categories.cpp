#include "commands/categories.hpp"

#include <algorithm>
#include <optional>

#include "api/api.hpp"
#include "api/linked_id.hpp"
#include "api/server_category.hpp"
#include "commands/import.hpp"
#include "state/app_state.hpp"
#include "util/unicode.hpp"

namespace zelt {

namespace {

std::optional<Category> find_by_name(const std::vector<Category>& categories,
                                     std::string_view name) {
  for (const Category& c : categories)
    if (same_name_ignoring_ascii_case(c.name, name)) return c;
  return std::nullopt;
}

Json name_body(const std::string& name) {
  Json body = Json::object();
  body["name"] = name;
  return body;
}

}  // namespace

std::vector<Category> clone_categories(const std::vector<Category>& categories) {
  return categories;
}

bool same_name_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

Result<OrderedJson> list_categories(const CommandContext& ctx) {
  const std::vector<Category> categories =
      clone_categories(ctx.state->inner.lock()->index.categories);
  OrderedJson list = OrderedJson::array();
  for (const Category& c : categories) list.push_back(category_to_json(c));
  return list;
}

Result<OrderedJson> create_category(const CommandContext& ctx, const std::string& name_arg) {
  AppState& state = *ctx.state;
  const std::string name(trim(name_arg));
  if (name.empty()) return fail("bad_name");
  {
    auto inner = state.inner.lock();
    if (auto existing = find_by_name(inner->index.categories, name))
      return category_to_json(*existing);
  }

  Category created{new_local_id("c"), name};
  std::optional<std::string> token;
  std::string server_url;  // where the service's category was made, and is taken back
  {
    auto inner = state.inner.lock();
    token = inner->session.token;
    server_url = inner->settings.server_url;
  }
  std::optional<std::int64_t> made;  // the service's category this create made
  if (token) {
    // A category the service does not accept keeps its local-only id until the next sign-in.
    if (auto server = api_create_category_at(state, server_url, *token, name)) {
      made = server->id;
      created.id = std::to_string(server->id);
    }
  }

  std::optional<Category> existing;
  Status saved = state.save_change([&](StateInner& inner) {
    // Another create of the same name may have appended while the service was asked.
    existing = find_by_name(inner.index.categories, name);
    if (!existing) inner.index.categories.push_back(created);
    return !existing;
  });
  // A service category that the library does not keep would come back at the next sign-in, and a
  // create of the same name would then make a second one: the service's is taken back.
  if (made && (!saved || (existing && existing->id != created.id)))
    (void)api_request_at(state, server_url, HttpMethod::Delete, category_route(*made), token);
  ZELT_TRY_STATUS(saved);
  return category_to_json(existing ? *existing : created);
}

Result<OrderedJson> rename_category(const CommandContext& ctx, const std::string& id,
                                    const std::string& name_arg) {
  AppState& state = *ctx.state;
  const std::string name(trim(name_arg));
  if (name.empty()) return fail("bad_name");

  // Stored first: a change that cannot be saved is not sent to the service either.
  ZELT_TRY_STATUS(state.save_change([&](StateInner& inner) {
    auto& categories = inner.index.categories;
    auto it = std::find_if(categories.begin(), categories.end(),
                           [&](const Category& c) { return c.id == id; });
    if (it != categories.end()) it->name = name;
    return true;
  }));

  auto token = state.session_token();
  if (auto linked = read_linked_id(id); token && linked)
    (void)api_category_call(state, HttpMethod::Put, category_route(*linked), token,
                            name_body(name));
  return category_to_json(Category{id, name});
}

Result<Json> delete_category(const CommandContext& ctx, const std::string& id) {
  AppState& state = *ctx.state;
  // Stored first: a change that cannot be saved is not sent to the service either.
  ZELT_TRY_STATUS(state.save_change([&](StateInner& inner) {
    std::erase_if(inner.index.categories, [&](const Category& c) { return c.id == id; });
    for (DocMeta& doc : inner.index.docs)
      if (doc.category_id == id) doc.category_id.reset();
    return true;
  }));

  auto token = state.session_token();
  if (auto linked = read_linked_id(id); token && linked)
    (void)api_request(state, HttpMethod::Delete, category_route(*linked), token);
  return Json(true);
}

}  // namespace zelt
