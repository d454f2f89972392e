#include "commands/category_sync.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "api/server_category.hpp"
#include "commands/categories.hpp"
#include "state/app_state.hpp"

namespace zelt {

namespace {

bool holds_id(const std::vector<Category>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const Category& c) { return c.id == id; });
}

// The sync's answer when a sign-out or another sign-in replaced its session: the categories it
// has are another session's business.
constexpr const char* kSessionChanged = "session_changed";

}  // namespace

Status sync_categories(AppState& state, const std::string& token) {
  if (token.empty()) return fail("not_logged_in");
  ZELT_TRY(auto server, api_list_categories(state, token));

  std::vector<Category> snapshot;
  std::string owner;
  {
    auto inner = state.inner.lock();
    if (inner->session.token != token) return fail(kSessionChanged);
    snapshot = clone_categories(inner->index.categories);
    owner = state.current_library();
  }

  std::vector<Category> list;
  list.reserve(server.size() + snapshot.size());
  for (const ServerCategory& s : server) list.push_back({std::to_string(s.id), s.name});

  std::map<std::string, std::string> remap;  // old local id -> the id that replaces it
  for (const Category& local : snapshot) {
    auto match = std::find_if(list.begin(), list.end(), [&](const Category& e) {
      return same_name_ignoring_ascii_case(e.name, local.name);
    });
    if (match != list.end()) {
      if (match->id != local.id) remap[local.id] = match->id;
      continue;
    }
    auto created = api_create_category(state, token, local.name);
    if (!created) {
      list.push_back(local);  // tried again at the next sign-in
      continue;
    }
    std::string id = std::to_string(created->id);
    if (id != local.id) remap[local.id] = id;
    list.push_back({std::move(id), local.name});
  }

  {
    auto inner = state.inner.lock();
    if (inner->session.token != token || state.current_library() != owner)
      return fail(kSessionChanged);
    // Categories another command added while the service was asked are kept as they are.
    for (const Category& c : inner->index.categories)
      if (!holds_id(snapshot, c.id) && !holds_id(list, c.id)) list.push_back(c);
    inner->index.categories = std::move(list);
    for (DocMeta& doc : inner->index.docs) {
      if (!doc.category_id) continue;
      if (auto it = remap.find(*doc.category_id); it != remap.end()) doc.category_id = it->second;
    }
  }
  state.save();
  return {};
}

}  // namespace zelt
