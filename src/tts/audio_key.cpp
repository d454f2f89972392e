/*
 * Builds the audio cache key: the role cut to lower-case ASCII letters, digits and underscores,
 * the text trimmed with white-space runs folded, joined with the voice and speed, then hashed with
 * SHA-1 into 40 hex digits.
 */
#include "tts/audio_key.hpp"

#include <openssl/sha.h>

#include "util/unicode.hpp"
#include "util/utf.hpp"

namespace zelt {

std::string sanitize_id(std::string_view text) {
  std::string out;
  for (char c : to_lower(trim(text))) {
    // " Narrator-1 " becomes "narrator1"; characters outside this set are dropped, not replaced.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_') out.push_back(c);
  }
  return out;
}

std::string fold_speech_text(std::string_view text) {
  text = trim(text);
  std::string out;
  out.reserve(text.size());
  bool in_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (is_white_space(c)) {
      // Only the first white-space character of a run writes a space: "a \t\n b" folds to "a b".
      if (!in_space) out.push_back(' ');
      in_space = true;
      continue;
    }
    in_space = false;
    if (c == kReplacementChar)
      append_utf8(out, c);  // an invalid sequence keys as the character it reads as
    else
      out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string audio_key_text(std::string_view text, std::string_view voice, std::string_view role,
                           std::uint32_t speed) {
  std::string key = "zelt-marovin-v2|";
  key += voice;
  key += '|';
  key += sanitize_id(role);
  key += '|';
  key += std::to_string(speed);
  key += '|';
  // Folding makes texts differing only in spacing share one key and one cached file.
  key += fold_speech_text(text);
  return key;
}

std::string audio_key(std::string_view text, std::string_view voice, std::string_view role,
                      std::uint32_t speed) {
  const std::string key = audio_key_text(text, voice, role, speed);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA_DIGEST_LENGTH);
  for (unsigned char b : digest) {
    // High nibble first: the byte 0x3f writes "3f".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

std::string_view audio_extension(std::string_view format) {
  return format == "mp3" ? "mp3" : "ogg";
}

}  // namespace zelt
