#pragma once
// The speech rewrite rules ("artifacts") that the service distributes as one set with a
// revision, in the form the service sends and "artifacts.json" stores: snake_case keys, every
// key optional, unknown keys skipped, a value of the wrong type (null included) making the whole
// document unreadable.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

// Texts by interface language code, ordered by the code's bytes.
using I18nTexts = std::map<std::string, std::string>;

struct Artifact {
  std::string slug;  // compared with the entries of the artifactOptIn setting
  std::string name;
  I18nTexts name_i18n;
  std::string description;
  I18nTexts description_i18n;
  std::string pattern;        // a regular expression
  std::string replacement;    // may hold group references ($1, ${name}, $$)
  std::string kind;           // "optin": applies only when the user opted in
  std::int64_t visible = 0;   // non-zero: the reader sees what the rule removes, greyed
  std::string lang;           // empty: every language
  std::string tts;            // empty: every speech engine
  std::int64_t priority = 0;  // listed only; rules run in set order

  bool operator==(const Artifact&) const = default;
};

struct ArtifactSet {
  std::string rev;  // the service's revision; compared only for equality
  std::vector<Artifact> artifacts;

  bool operator==(const ArtifactSet&) const = default;
};

// The service's reply to "artifacts" has the same two keys, types and defaults as the stored set.
using ArtifactsReply = ArtifactSet;

// Reads one record from a parsed value: an object, or an array of the values in key order.
Result<Artifact> read_artifact(const Json& value);
Result<ArtifactSet> read_artifact_set(const Json& value);
// Strict JSON text (nothing but white space around the value) to a set; failures are the JSON
// reader's messages.
Result<ArtifactSet> parse_artifact_set(std::string_view text);

// A text map as a JSON object ordered by key.
OrderedJson texts_to_json(const I18nTexts& texts);

// The stored form: "rev", then "artifacts" with all twelve keys of each artifact in record
// order, the text maps ordered by key.
OrderedJson artifact_to_json(const Artifact& artifact);
OrderedJson artifact_set_to_json(const ArtifactSet& set);

}  // namespace zelt
