#pragma once
// The content key of a speech request: the SHA-1 of "zelt-marovin-v2|voice|role|speed|text" with
// the role cleaned and the text's white space folded, so the client and the service name the same
// audio alike.

#include <cstdint>
#include <string>
#include <string_view>

namespace devsvc {

// Trims white space at both ends and turns each run inside into one space.
std::string fold_text(std::string_view text);
// Trimmed, lower-cased, and only 0-9, a-z and '_' kept.
std::string clean_role(std::string_view role);
std::string audio_key(std::string_view voice, std::string_view role, std::uint32_t speed_percent,
                      std::string_view text);
// 40 lower-case hex digits: the only keys a lookup may name.
bool is_audio_key(std::string_view key);

// The Unicode White_Space set.
bool is_white_space(char32_t c);
// Decodes one UTF-8 scalar at `pos` and advances it; a broken sequence reads as U+FFFD, one byte.
char32_t next_scalar(std::string_view text, std::size_t& pos);
std::size_t count_scalars(std::string_view text);
// The text with each broken UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace devsvc
