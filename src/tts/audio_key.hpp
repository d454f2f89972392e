#pragma once
// The audio cache's key: the SHA-1 of what decides the sound (voice, role, speed and the text
// with its white space folded), so that equal requests share one file whatever document or
// account they come from. The format is not part of it; the file extension keeps formats apart.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelt {

// Trimmed, lower-cased (full Unicode mapping), then only "0"-"9", "a"-"z" and "_" kept.
std::string sanitize_id(std::string_view text);

// Trimmed, every run of white space (Unicode White_Space) turned into one space.
std::string fold_speech_text(std::string_view text);

// "zelt-marovin-v2|<voice>|<cleaned role>|<speed>|<folded text>".
std::string audio_key_text(std::string_view text, std::string_view voice, std::string_view role,
                           std::uint32_t speed);

// The SHA-1 of the key text as 40 lower-case hex digits.
std::string audio_key(std::string_view text, std::string_view voice, std::string_view role,
                      std::uint32_t speed);

// "mp3" for exactly "mp3", "ogg" for every other format.
std::string_view audio_extension(std::string_view format);

}  // namespace zelt
