#pragma once
// Choosing the speech rules that apply to the user's settings, compiling them once per key, and
// rewriting a text with them before it is spoken (and keyed in the audio cache).
//
// Rewriting is deterministic, so the player and a whole-document download always form the same
// text (and so the same audio key) from the same rules:
// - a rule's pattern matches under a step limit (kSpeechRuleMatchLimit), not a clock; when it
//   is reached, that rule leaves the text as it found it and the next rule runs;
// - no rule may make the text longer than speech_rules_output_cap of the text given to
//   apply_speech_rules; a rule that would leaves the text as it found it. Without this, rules
//   with empty matches could multiply a text rule after rule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/artifact.hpp"
#include "artifacts/speech_rule.hpp"
#include "state/settings.hpp"

namespace zelt {

class AppState;

// Backtracking steps per match attempt of a service pattern: (a+)+$ on a 350-character chunk
// gives up within a few milliseconds.
inline constexpr std::uint32_t kSpeechRuleMatchLimit = 1'000'000;

// The most bytes the rules may make of a text of input_size bytes: 16 times it and 4 KiB more.
std::size_t speech_rules_output_cap(std::size_t input_size);

// The language the rules are chosen for: voiceLang trimmed (White_Space), lower-cased, cut at
// its first "-"; "ru" when that leaves nothing. "ru-RU" -> "ru", " EN-us " -> "en",
// "pt_BR" -> "pt_br", "" and "-x" -> "ru".
std::string speech_rule_language(std::string_view voice_lang);

// The key the compiled rules are cached under: the set's revision, voiceLang as stored and the
// opt-ins in their stored order, as a compact JSON array, so no two different inputs share a
// key (opt-ins ["a,b"] and ["a","b"] differ).
std::string speech_rules_key(std::string_view rev, const Settings& settings);

// The rule for one artifact, or none when it does not apply (an opt-in rule the user has not
// chosen, another language, another speech engine) or its pattern does not compile.
std::optional<SpeechRule> compile_applicable_rule(const Artifact& artifact,
                                                  const Settings& settings,
                                                  std::string_view rule_language);

// The rules that apply to the current settings, in set order: the cached list when its key
// still holds (and it is not empty), else compiled afresh under the cache lock and stored.
// Never fails; the copy shares the compiled patterns with the cache.
std::vector<SpeechRule> compile_speech_rules(AppState& state);

// One rule applied to the text: every match replaced, group references expanded. The text
// comes back unchanged when the match limit is reached or the result would exceed max_size.
std::string apply_speech_rule(const SpeechRule& rule, std::string text, std::size_t max_size);

// Every rule in list order, each on the result of the one before, capped at
// speech_rules_output_cap(text.size()). Holds no lock; an empty list gives the text back.
std::string apply_speech_rules(std::string_view text, const std::vector<SpeechRule>& rules);

}  // namespace zelt
