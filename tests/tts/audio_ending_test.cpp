#include "tts/audio_ending.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/speech_audio.hpp"

namespace zelt {
namespace {

using namespace std::string_literals;

bool whole_in_pieces(const std::string& bytes, std::size_t piece) {
  AudioEndingCheck check;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    check.feed(std::string_view(bytes).substr(at, piece));
  return check.whole();
}

// The last Ogg page with its end-of-stream flag cleared: whole pages, no ending.
std::string ogg_without_end(std::string bytes) {
  const std::size_t last = bytes.rfind("OggS");
  bytes[last + 5] = static_cast<char>(bytes[last + 5] & ~0x04);
  return bytes;
}

TEST(AudioEndingCheck, WholeStreamsOnlyInAnyPieces) {
  const std::string& ogg = test::ogg_clip();
  const std::string& mp3 = test::mp3_clip();
  const std::string id3v1 = "TAG" + std::string(125, ' ');
  const std::string id3v2 = "ID3\x04\0\0\0\0\0\x05"s + "TIT2x";
  struct Case {
    const char* name;
    std::string bytes;
    bool whole;
  };
  const Case cases[] = {
      {"ogg", ogg, true},
      {"mp3", mp3, true},
      {"mp3 with an ID3v1 tag", mp3 + id3v1, true},
      {"mp3 after an ID3v2 tag", id3v2 + mp3, true},
      {"wav is not looked into", "RIFF\x24\0\0\0WAVEfmt "s, true},
      {"ogg half", ogg.substr(0, ogg.size() / 2), false},
      {"ogg less a byte", ogg.substr(0, ogg.size() - 1), false},
      {"ogg without its last page", ogg.substr(0, ogg.rfind("OggS")), false},
      {"ogg whose last page does not end the stream", ogg_without_end(ogg), false},
      {"ogg and stray bytes", ogg + "junk", false},
      {"mp3 cut inside a frame", mp3.substr(0, mp3.size() / 2 + 10), false},
      {"mp3 less a byte", mp3.substr(0, mp3.size() - 1), false},
      {"mp3 and stray bytes", mp3 + "junk", false},
      {"mp3 with a cut ID3v1 tag", mp3 + id3v1.substr(0, 60), false},
      {"an ID3v2 tag alone", id3v2, false},
      {"empty", "", false},
      {"too short to tell", "Og", false},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      EXPECT_EQ(whole_in_pieces(c.bytes, piece), c.whole) << c.name << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace zelt
