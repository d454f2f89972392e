#pragma once
// The speech-rule cache that the application state holds behind its second lock. It starts
// empty and not loaded; only the speech operations read or fill it (they add the rule set and
// the compiled rules here).

#include <string>

namespace zelt {

struct ArtifactCache {
  std::string rules_key;  // the settings the compiled rules were made for; empty at start
  bool loaded = false;    // "artifacts.json" read yet
};

}  // namespace zelt
