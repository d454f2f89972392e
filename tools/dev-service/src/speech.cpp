/*
 * Drives libespeak-ng in this process. start_espeak initialises the engine once in synchronous
 * mode, with collect_samples as the callback. synthesize sets the voice, rate and pitch for a
 * role, then runs the text, and the callback appends samples to the Pcm passed as user data. Every
 * call holds one process-wide mutex, because the voice and parameters are global engine state.
 */
#include "speech.hpp"

#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace devsvc {
namespace {

std::mutex& espeak_lock() {
  static std::mutex lock;
  return lock;
}

// Appends to the Pcm named by the first event's user_data. Returning 0 tells espeak-ng to
// continue.
int collect_samples(short* wav, int count, espeak_EVENT* events) {
  if (wav == nullptr || count <= 0 || events == nullptr) return 0;
  auto* pcm = static_cast<Pcm*>(events->user_data);
  if (pcm != nullptr) pcm->samples.insert(pcm->samples.end(), wav, wav + count);
  return 0;
}

// Under espeak_lock(). Answers the sample rate, or 0 when espeak-ng cannot start.
int start_espeak() {
  static int rate = -1;
  if (rate >= 0) return rate;
  // rate is set to 0 before initialising, so a failure is remembered and later calls return 0
  // without retrying.
  rate = 0;
  espeak_ng_InitializePath(nullptr);
  if (espeak_ng_Initialize(nullptr) != ENS_OK) return 0;
  if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) return 0;
  espeak_SetSynthCallback(collect_samples);
  rate = espeak_ng_GetSampleRate();
  return rate;
}

struct RoleSound {
  int pitch = 50;
  double rate_factor = 1.0;
  bool whisper = false;
};

// Any role not listed keeps pitch 50, normal rate and no whisper.
RoleSound role_sound(std::string_view role) {
  if (role == "good" || role == "friendly") return {62, 1.0, false};
  if (role == "strict") return {40, 0.95, false};
  if (role == "evil") return {25, 0.9, false};
  if (role == "whisper") return {50, 0.95, true};
  return {};
}

}  // namespace

std::expected<Pcm, std::string> synthesize(const VoiceInfo& voice, std::string_view role,
                                           double speed, std::string_view text) {
  std::lock_guard guard(espeak_lock());
  const int rate = start_espeak();
  if (rate <= 0) return std::unexpected("speech engine unavailable");
  const RoleSound sound = role_sound(role);
  std::string name = voice.espeak_name;
  // Whisper replaces any variant after '+' in the voice name, so "xx+yy" becomes "xx+whisper".
  if (sound.whisper) name = name.substr(0, name.find('+')) + "+whisper";
  if (espeak_ng_SetVoiceByName(name.c_str()) != ENS_OK) {
    return std::unexpected("speech voice unavailable");
  }
  // 175 words per minute is scaled by speed and by the role's factor, then kept within 80–450. For
  // example, speed 1.5 with factor 0.9 gives 236.
  const int words_per_minute =
      std::clamp(static_cast<int>(std::lround(175.0 * speed * sound.rate_factor)), 80, 450);
  espeak_ng_SetParameter(espeakRATE, words_per_minute, 0);
  espeak_ng_SetParameter(espeakPITCH, sound.pitch, 0);

  Pcm pcm;
  pcm.rate = rate;
  const std::string input(text);
  if (!input.empty()) {
    const espeak_ng_STATUS status = espeak_ng_Synthesize(
        input.c_str(), input.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &pcm);
    if (status != ENS_OK) return std::unexpected("speech synthesis failed");
    espeak_ng_Synchronize();
  }
  // Fills in 0.3 seconds of zeros, e.g. 6615 samples at 22050 Hz.
  if (pcm.samples.empty()) pcm.samples.assign(static_cast<std::size_t>(rate) * 3 / 10, 0);
  return pcm;
}

}  // namespace devsvc
