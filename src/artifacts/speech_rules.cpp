/*
 * Chooses, compiles and applies the speech rules. compile_speech_rules reads the settings and the
 * stored set one lock at a time, keys them with speech_rules_key, and under the artifact cache
 * lock returns the cached list or filters every artifact through compile_applicable_rule and
 * stores the result. apply_speech_rules runs the rules in order, each on the previous output,
 * under one cap taken from the original length.
 */
#include "artifacts/speech_rules.hpp"

#include <algorithm>

#include "artifacts/artifact_store.hpp"
#include "state/app_state.hpp"
#include "util/unicode.hpp"

namespace zelt {

namespace {

// Only the outside speech engine that the service synthesises with.
constexpr std::string_view kSpeechEngine = "yandex";

std::string folded(std::string_view text) {
  return to_lower(trim(text));
}

}  // namespace

std::size_t speech_rules_output_cap(std::size_t input_size) {
  constexpr std::size_t kSlack = 4 * 1024;
  // Guards the multiplication: when input_size * 16 + 4096 would pass the largest size_t, that
  // largest value is returned instead. A 1000-byte text gives 16000 + 4096 = 20096.
  if (input_size > (std::string::npos - kSlack) / 16) return std::string::npos;
  return input_size * 16 + kSlack;
}

std::string speech_rule_language(std::string_view voice_lang) {
  std::string lang = folded(voice_lang);
  // find gives npos when there is no "-", and the min then keeps the whole folded string.
  lang.resize(std::min(lang.size(), lang.find('-')));
  if (lang.empty()) return "ru";
  return lang;
}

std::string speech_rules_key(std::string_view rev, const Settings& settings) {
  Json key = Json::array();
  key.push_back(std::string(rev));
  key.push_back(settings.voice_lang);
  key.push_back(settings.artifact_opt_in);
  return to_compact_json(key);
}

std::optional<SpeechRule> compile_applicable_rule(const Artifact& artifact,
                                                  const Settings& settings,
                                                  std::string_view rule_language) {
  // An opt-in rule applies only when its slug is listed exactly as stored in artifact_opt_in; the
  // slug is not trimmed or lower-cased.
  if (artifact.kind == "optin" &&
      std::find(settings.artifact_opt_in.begin(), settings.artifact_opt_in.end(), artifact.slug) ==
          settings.artifact_opt_in.end())
    return std::nullopt;
  // The rule's lang and tts are trimmed and lower-cased before comparing, so " RU " matches the
  // language "ru"; an empty one matches any.
  if (const std::string lang = folded(artifact.lang); !lang.empty() && lang != rule_language)
    return std::nullopt;
  if (const std::string tts = folded(artifact.tts); !tts.empty() && tts != kSpeechEngine)
    return std::nullopt;
  auto regex = Regex::compile(artifact.pattern, RegexLimits{.match = kSpeechRuleMatchLimit});
  if (!regex) return std::nullopt;  // the other rules still apply
  return SpeechRule{artifact, std::make_shared<const Regex>(std::move(*regex))};
}

std::vector<SpeechRule> compile_speech_rules(AppState& state) {
  // One lock after the other, never both: settings, then the set, then the cache.
  const Settings settings = state.settings();
  const ArtifactSet set = load_artifact_set(state);
  std::string key = speech_rules_key(set.rev, settings);

  auto cache = state.artifact_cache.lock();
  // An empty list is never reused: a key that gave no rules compiles again.
  if (cache->rules_key == key && !cache->rules.empty()) return cache->rules;
  const std::string language = speech_rule_language(settings.voice_lang);
  std::vector<SpeechRule> rules;
  for (const Artifact& artifact : set.artifacts) {
    if (auto rule = compile_applicable_rule(artifact, settings, language))
      rules.push_back(std::move(*rule));
  }
  cache->rules_key = std::move(key);
  cache->rules = rules;
  return rules;
}

std::string apply_speech_rule(const SpeechRule& rule, std::string text, std::size_t max_size) {
  auto out = rule.regex->replace_all(text, rule.artifact.replacement, max_size);
  // A match limit reached or an output past the cap: this rule changes nothing.
  if (!out) return text;
  return std::move(*out);
}

std::string apply_speech_rules(std::string_view text, const std::vector<SpeechRule>& rules) {
  const std::size_t cap = speech_rules_output_cap(text.size());
  std::string current(text);
  // The cap stays the one computed from the input size, so growth from earlier rules counts
  // against the room left for later ones.
  for (const SpeechRule& rule : rules) current = apply_speech_rule(rule, std::move(current), cap);
  return current;
}

}  // namespace zelt
