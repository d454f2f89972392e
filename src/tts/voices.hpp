#pragma once
// The voices speech can be synthesised with: the service's list ("voices", asked without the
// session token), or the 28 built-in voices whenever the service cannot give a usable one.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;

struct Voice {
  std::string id;
  std::string label;
  std::string gender;  // "m" or "f"
  std::string lang;    // "ru-RU"
  std::vector<std::string> roles;
  std::string default_role;

  bool operator==(const Voice&) const = default;
};

// The built-in list, in the order the page shows it.
const std::vector<Voice>& builtin_voices();

// The reply of "voices": an object whose required "voices" holds an array of voice objects.
// Missing keys of a voice are empty, unknown keys are skipped, any value of the wrong type fails
// the whole reply.
Result<std::vector<Voice>> read_voices_reply(std::string_view body);

// The array the page receives: each voice with exactly id, label, gender, lang, roles and
// default_role, in that order.
OrderedJson voices_to_json(const std::vector<Voice>& voices);

// How long the voice request may take in all: the page's start waits for the voices.
inline constexpr std::chrono::milliseconds kVoicesTimeout = kStartRequestTimeout;

// The service's voices, or the built-in ones on any failure, an empty list or a reply not in
// within `timeout`. Never fails.
std::vector<Voice> list_service_voices(AppState& state,
                                       std::chrono::milliseconds timeout = kVoicesTimeout);

}  // namespace zelt
