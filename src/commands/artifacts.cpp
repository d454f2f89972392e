#include "commands/artifacts.hpp"

#include <algorithm>

#include "api/api.hpp"
#include "artifacts/artifact_store.hpp"
#include "state/app_state.hpp"

namespace zelt {

namespace {

// The service's set, asked without a session token; failures are the client's, the service's
// or the JSON reader's text.
Result<ArtifactsReply> fetch_artifacts(AppState& state) {
  std::string url = api_url(state, "artifacts", std::nullopt);
  ZELT_TRY(auto client, shared_http_client(state.api_client));
  ZELT_TRY(auto body, api_send(client, api_http_request(HttpMethod::Get, std::move(url),
                                                        std::nullopt, nullptr)));
  return parse_artifact_set(body);
}

OrderedJson sync_reply(const std::string& rev, std::size_t count, bool updated) {
  OrderedJson j = OrderedJson::object();
  j["rev"] = rev;
  j["count"] = count;
  j["updated"] = updated;
  return j;
}

}  // namespace

Result<OrderedJson> artifacts_sync(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  const std::string local_rev = load_artifact_set(state).rev;
  auto reply = fetch_artifacts(state);  // no lock held while the request runs
  // The set kept, and why the service's was not taken.
  const auto unchanged = [&state](const std::string& error) {
    const ArtifactSet current = load_artifact_set(state);
    OrderedJson j = sync_reply(current.rev, current.artifacts.size(), false);
    j["error"] = error;
    return j;
  };
  if (!reply) return unchanged(reply.error());
  if (reply->rev == local_rev) {
    return sync_reply(reply->rev, load_artifact_set(state).artifacts.size(), false);
  }
  OrderedJson j = sync_reply(reply->rev, reply->artifacts.size(), true);
  // A set that could not be stored is not installed either: "updated" says what the file holds.
  if (auto stored = replace_artifact_set(state, std::move(*reply)); !stored)
    return unchanged(stored.error());
  return j;
}

Result<OrderedJson> artifacts_list(const CommandContext& ctx) {
  // One lock after the other: the set, then the settings.
  const ArtifactSet set = load_artifact_set(*ctx.state);
  const std::vector<std::string> opt_in = ctx.state->settings().artifact_opt_in;
  OrderedJson list = OrderedJson::array();
  for (const Artifact& a : set.artifacts) list.push_back(artifact_list_entry(a, opt_in));
  return list;
}

OrderedJson artifact_list_entry(const Artifact& a, const std::vector<std::string>& opt_in) {
  OrderedJson j = OrderedJson::object();
  j["slug"] = a.slug;
  j["name"] = a.name;
  j["nameI18n"] = texts_to_json(a.name_i18n);
  j["description"] = a.description;
  j["descriptionI18n"] = texts_to_json(a.description_i18n);
  j["pattern"] = a.pattern;
  j["replacement"] = a.replacement;
  j["kind"] = a.kind;
  j["visible"] = a.visible != 0;
  j["lang"] = a.lang;
  j["tts"] = a.tts;
  j["priority"] = a.priority;
  j["optedIn"] = std::find(opt_in.begin(), opt_in.end(), a.slug) != opt_in.end();
  return j;
}

}  // namespace zelt
