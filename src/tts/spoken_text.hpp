#pragma once
// The text a chunk is spoken as: its own text rewritten by the speech rules in force. The rules
// are taken once per chunk request or per document run, before any content is read.

#include <string>
#include <string_view>

namespace zelt {

class AppState;

// Stand-in for the compiled rule list until the rule set is wired in.
struct SpeechRules {};

SpeechRules current_speech_rules(AppState& state);
std::string spoken_text(std::string_view chunk_text, const SpeechRules& rules);

}  // namespace zelt
