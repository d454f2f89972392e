/*
 * Builds the content key of a speech request and the UTF-8 helpers beneath it. next_scalar is the
 * one decoder that counting, repairing, folding, trimming and role cleaning all walk text through,
 * so a broken byte is treated alike everywhere: one U+FFFD scalar that advances a single byte.
 * audio_key joins voice, cleaned role, speed and folded text with '|' and hashes the result with
 * SHA-1, giving the 40-digit form that is_audio_key accepts.
 */
#include "audio_key.hpp"

#include "crypto.hpp"

namespace devsvc {
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

char32_t next_scalar(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    // Leads 0xc0 and 0xc1 fall to the error branch, which already rules out overlong two-byte
    // forms; the later check covers three and four bytes.
    length = 2;
    c = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    c = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    c = lead & 0x07;
  } else {
    ++pos;
    return 0xfffd;
  }
  // A sequence cut off by the end of the text counts as one broken byte, so nothing is read past
  // the end.
  if (pos + length > text.size()) {
    ++pos;
    return 0xfffd;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xc0) != 0x80) {
      ++pos;
      return 0xfffd;
    }
    c = (c << 6) | (b & 0x3f);
  }
  // Overlong forms, values above U+10FFFF and surrogate halves are refused, so each accepted
  // scalar has exactly one encoding.
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    ++pos;
    return 0xfffd;
  }
  pos += length;
  return c;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) next_scalar(text, pos);
  return n;
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // A well-formed U+FFFD also decodes as 0xfffd; comparing the raw bytes keeps it as it is, so
    // only broken bytes are rewritten, one replacement per byte.
    if (next_scalar(text, pos) == 0xfffd && text.compare(start, 3, "\xef\xbf\xbd") != 0) {
      out += "\xef\xbf\xbd";
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string fold_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (is_white_space(next_scalar(text, pos))) {
      // A space is remembered only after some text, so leading white space is dropped. A pending
      // space is written only before the next scalar, so trailing white space is dropped too: "
      // a<tab><tab>b " folds to "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string clean_role(std::string_view role) {
  // Only characters whose full lower case is ASCII can survive the filter: A-Z, the Kelvin sign
  // (k) and the dotted capital I (i followed by a combining dot, which the filter drops).
  std::string out;
  for (std::size_t pos = 0; pos < role.size();) {
    const char32_t c = next_scalar(role, pos);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0x212a) {
      out.push_back('k');
    } else if (c == 0x130) {
      out.push_back('i');
    }
  }
  return out;
}

std::string audio_key(std::string_view voice, std::string_view role, std::uint32_t speed_percent,
                      std::string_view text) {
  // The voice goes in as given and the speed as decimal digits. For example, voice v, role
  // "Narrator", speed 100 and text " hi " hash "zelt-marovin-v2|v|narrator|100|hi".
  std::string key_text = "zelt-marovin-v2|";
  key_text.append(voice);
  key_text += '|';
  key_text += clean_role(role);
  key_text += '|';
  key_text += std::to_string(speed_percent);
  key_text += '|';
  key_text += fold_text(text);
  return sha1_hex(key_text);
}

bool is_audio_key(std::string_view key) {
  // A SHA-1 digest is 20 bytes, which is 40 hex digits; upper-case digits are refused, matching
  // what sha1_hex writes.
  if (key.size() != 40) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace devsvc
