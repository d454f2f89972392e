#pragma once
// artifacts_sync and artifacts_list: the settings screen brings the speech rule set up to the
// service's revision and lists it with the user's opt-ins.

#include <string>
#include <vector>

#include "artifacts/artifact.hpp"
#include "commands/dispatch.hpp"
#include "util/json.hpp"

namespace zelt {

// Asks the service for its rule set (no session token) and stores it when its revision differs
// from the one held. Answers {rev, count, updated} and, when no readable answer came, `error`
// with the set left as it was. Never fails.
Result<OrderedJson> artifacts_sync(const CommandContext& ctx);

// The set in order, each artifact as an entry of artifact_list_entry. Never fails.
Result<OrderedJson> artifacts_list(const CommandContext& ctx);

// {slug, name, nameI18n, description, descriptionI18n, pattern, replacement, kind, visible
// (bool), lang, tts, priority, optedIn}: optedIn when the slug equals one of the opt-ins byte for
// byte, whatever the artifact's kind.
OrderedJson artifact_list_entry(const Artifact& artifact, const std::vector<std::string>& opt_in);

}  // namespace zelt
