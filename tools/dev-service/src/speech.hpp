#pragma once
// Speech through libespeak-ng in this process, and its encoding as Ogg Opus or MP3.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "voices.hpp"

namespace devsvc {

struct Pcm {
  std::vector<std::int16_t> samples;  // mono
  int rate = 0;
};

// One synthesis at a time: espeak-ng keeps its state in globals. A text with nothing to speak
// gives a short silence, so a reply is never empty.
std::expected<Pcm, std::string> synthesize(const VoiceInfo& voice, std::string_view role,
                                           double speed, std::string_view text);

std::expected<std::string, std::string> encode_ogg_opus(const Pcm& pcm);
// With a Xing/LAME tag in the first frame, so players know the duration.
std::expected<std::string, std::string> encode_mp3(const Pcm& pcm);

}  // namespace devsvc
