#include "tts/spoken_text.hpp"

#include "artifacts/speech_rules.hpp"

namespace zelt {

SpeechRules current_speech_rules(AppState& state) {
  return compile_speech_rules(state);
}

std::string spoken_text(std::string_view chunk_text, const SpeechRules& rules) {
  return apply_speech_rules(chunk_text, rules);
}

}  // namespace zelt
