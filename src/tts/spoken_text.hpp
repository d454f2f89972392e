#pragma once
// The text a chunk is spoken as: its own text rewritten by the speech rules in force. The rules
// are taken once per chunk request or per document run, before any content is read, and the
// rewritten text is what the audio key is made from.

#include <string>
#include <string_view>
#include <vector>

#include "artifacts/speech_rule.hpp"

namespace zelt {

class AppState;

using SpeechRules = std::vector<SpeechRule>;

SpeechRules current_speech_rules(AppState& state);
std::string spoken_text(std::string_view chunk_text, const SpeechRules& rules);

}  // namespace zelt
