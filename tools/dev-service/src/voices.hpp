#pragma once
// The voices this service offers and the espeak-ng voice behind each.

#include <string>
#include <string_view>
#include <vector>

namespace devsvc {

struct VoiceInfo {
  std::string id;
  std::string label;
  std::string gender;  // "m" or "f"
  std::string lang;
  std::vector<std::string> roles;
  std::string default_role;
  std::string espeak_name;  // espeak-ng voice, with a variant after '+'
};

// "alexander" first.
const std::vector<VoiceInfo>& voice_table();
const VoiceInfo* find_voice(std::string_view id);

}  // namespace devsvc
