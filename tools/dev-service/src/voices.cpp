/*
 * Holds the fixed list of offered voices and looks one up by id. find_voice scans voice_table in
 * order and answers a pointer into that static table, which stays valid for the whole run, or
 * nullptr for an unknown id.
 */
#include "voices.hpp"

namespace devsvc {

const std::vector<VoiceInfo>& voice_table() {
  // A function-local static, built once on the first call; "john" has no roles and an empty
  // default role.
  static const std::vector<VoiceInfo> voices = {
      {"alexander", "Александр", "m", "ru-RU", {"neutral", "good"}, "neutral", "ru"},
      {"anton", "Антон", "m", "ru-RU", {"neutral", "good"}, "neutral", "ru+m3"},
      {"dasha", "Даша", "f", "ru-RU", {"neutral", "good", "friendly"}, "neutral", "ru+f2"},
      {"kirill", "Кирилл", "m", "ru-RU", {"neutral", "strict", "good"}, "neutral", "ru+m5"},
      {"marina", "Марина", "f", "ru-RU", {"neutral", "whisper", "friendly"}, "neutral", "ru+f4"},
      {"john", "Джон", "m", "en-US", {}, "", "en-us"},
      {"emma", "Эмма", "f", "en-US", {"neutral", "good", "evil"}, "neutral", "en-us+f3"},
      {"oliver", "Оливер", "m", "en-GB", {"neutral", "strict"}, "neutral", "en"},
  };
  return voices;
}

const VoiceInfo* find_voice(std::string_view id) {
  for (const VoiceInfo& v : voice_table()) {
    // Exact, case-sensitive comparison with the id.
    if (v.id == id) return &v;
  }
  return nullptr;
}

}  // namespace devsvc
