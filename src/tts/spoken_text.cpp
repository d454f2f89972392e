#include "tts/spoken_text.hpp"

namespace zelt {

SpeechRules current_speech_rules(AppState&) {
  return {};
}

std::string spoken_text(std::string_view chunk_text, const SpeechRules&) {
  return std::string(chunk_text);
}

}  // namespace zelt
