#pragma once
// One applicable speech rule: a full copy of its artifact and its compiled pattern. The compiled
// pattern is immutable and shared between the cache and every copy handed out, so copying a
// rule list never compiles or duplicates a pattern, and several threads may match with it at
// once.

#include <memory>

#include "artifacts/artifact.hpp"
#include "util/regex.hpp"

namespace zelt {

struct SpeechRule {
  Artifact artifact;
  std::shared_ptr<const Regex> regex;  // never null in a rule handed out
};

}  // namespace zelt
