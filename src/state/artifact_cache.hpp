#pragma once
// The speech-rule cache that the application state holds behind its second lock, never taken
// together with the state lock. It starts empty and not loaded: the rule set is read from
// "artifacts.json" on first use, replaced by a sync with the service, and the applicable rules
// are compiled once per key (set revision, voice language, opt-ins).

#include <string>
#include <vector>

#include "artifacts/artifact.hpp"
#include "artifacts/speech_rule.hpp"

namespace zelt {

struct ArtifactCache {
  ArtifactSet set;        // the current rule set; empty until loaded
  bool loaded = false;    // "artifacts.json" tried, or the set replaced by a sync
  std::string rules_key;  // what `rules` was compiled for; empty at start
  std::vector<SpeechRule> rules;
};

}  // namespace zelt
