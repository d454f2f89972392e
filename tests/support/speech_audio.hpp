#pragma once
// Short real speech clips (tests/data/tts, made by make_audio.sh) and the service's audio reply
// that carries one.

#include <optional>
#include <string>

#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace zelt::test {

inline const std::string& ogg_clip() {
  static const std::string bytes = TempDir::read_file(test_data("tts/hello.ogg"));
  return bytes;
}

inline const std::string& mp3_clip() {
  static const std::string bytes = TempDir::read_file(test_data("tts/hello.mp3"));
  return bytes;
}

// A 200 reply with the bytes and, when given, the "x-tts-format" header.
inline FakeReply audio_reply(const std::string& bytes = ogg_clip(),
                             std::optional<std::string> format = "oggopus") {
  FakeReply r;
  r.body = bytes;
  r.content_type = "application/octet-stream";
  if (format) r.headers.emplace_back("x-tts-format", *format);
  return r;
}

}  // namespace zelt::test
