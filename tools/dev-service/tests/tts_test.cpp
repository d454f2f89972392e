/*
 * Tests the audio key and the speech behind the tts routes. audio_key folds text and role so that
 * spelling variants share one key, and is_audio_key accepts only exact lowercase keys. Made audio
 * is stored by key and format, so later lookups and repeat requests cost no quota. Limits give 413
 * and 429, and refused requests are not counted. Real decoders check that both formats hold
 * audible speech of a plausible length, and every voice and role is synthesized directly.
 */
#include <cmath>
#include <cstdio>
#include <fstream>

#include "audio_key.hpp"
#include "harness.hpp"
#include "speech.hpp"

namespace devsvc::test {
namespace {

// The expected key for voice alexander, role neutral, speed 100 and text "hello world". Anything
// that folds to those inputs must give the same key.
constexpr const char* kHelloKey = "0da2bb9b51e72deb81b00b4cc95a0b38d61810cd";

// Uses voice alexander, role neutral and speed 1.0, so kHelloKey applies whenever the text folds
// to "hello world".
json tts_body(const std::string& text, const std::string& format = "oggopus") {
  return {{"format", format},
          {"role", "neutral"},
          {"speed", 1.0},
          {"text", text},
          {"voice", "alexander"}};
}

TEST(DevServiceAudioKey, FoldsTextAndCleansRoleLikeTheClient) {
  struct Case {
    const char* role;
    std::uint32_t speed;
    const char* text;
    const char* key;
  };
  // The text variants collapse runs of spaces, tabs, no-break spaces, newlines, em spaces and
  // ideographic spaces into one space and trim the ends. The role variants ignore case,
  // surrounding space and hyphens.
  const Case cases[] = {
      {"neutral", 100, "hello world", kHelloKey},
      {"Neutral ", 100, " hello \t\u00A0world\n", kHelloKey},
      {"NEU-TRAL", 100, "hello\u2003\u3000world", kHelloKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audio_key("alexander", c.role, c.speed, c.text), c.key) << c.role << "|" << c.text;
  }
  EXPECT_EQ(clean_role(" News-Anchor\t"), "newsanchor");
  EXPECT_EQ(clean_role("\u212Aind"), "kind");  // Kelvin sign lower-cases to k
  // Speed is part of the key, so 125 differs from 100.
  EXPECT_NE(audio_key("alexander", "neutral", 125, "hello world"), kHelloKey);
  EXPECT_TRUE(is_audio_key(kHelloKey));
  // Refused in turn: empty, upper case, one character short, a path, and one character too many.
  for (const char* bad :
       {"", "0DA2BB9B51E72DEB81B00B4CC95A0B38D61810CD", "0da2bb9b51e72deb81b00b4cc95a0b38d61810c",
        "../x", "0da2bb9b51e72deb81b00b4cc95a0b38d61810cdx"}) {
    EXPECT_FALSE(is_audio_key(bad)) << bad;
  }
}

TEST(DevServiceTts, SynthesisIsKeptByKeyAndFormatAndLookedUpForFree) {
  TempFolder dir;
  Running svc(dir.path(), auto_confirm());
  const std::string token = svc.sign_up("t@example.org");

  const Reply made = svc.call("POST", "tts", token, tts_body("hello world").dump());
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.format, "oggopus");
  EXPECT_EQ(made.body.substr(0, 4), "OggS");
  const json usage = svc.call("GET", "auth/me", token).json_body()["usage"];
  // 11 is the character count of "hello world", and total_bytes grows by the size of the audio
  // returned.
  EXPECT_EQ(usage["today_chars"], 11);
  EXPECT_EQ(usage["total_chars"], 11);
  EXPECT_EQ(usage["total_bytes"], made.body.size());

  const Reply held = svc.call("GET", std::string("tts/") + kHelloKey + "&format=oggopus", token);
  EXPECT_EQ(held.status, 200);
  EXPECT_EQ(held.format, "oggopus");
  EXPECT_EQ(held.body, made.body);
  // The same text again, and its white-space variant: no new synthesis, nothing counted.
  const Reply again = svc.call("POST", "tts", token, tts_body(" hello\n\u00A0world ").dump());
  EXPECT_EQ(again.body, made.body);
  EXPECT_EQ(svc.call("GET", "auth/me", token).json_body()["usage"], usage);

  // The MP3 is a file of its own.
  const Reply missing = svc.call("GET", std::string("tts/") + kHelloKey + "&format=mp3", token);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json_body()["error"], "not_found");
  const Reply mp3 = svc.call("POST", "tts", token, tts_body("hello world", "mp3").dump());
  EXPECT_EQ(mp3.format, "mp3");
  EXPECT_EQ(svc.call("GET", std::string("tts/") + kHelloKey + "&format=mp3", token).body, mp3.body);
}

TEST(DevServiceTts, RefusesBadKeysTokensAndBounds) {
  TempFolder dir;
  Options options = auto_confirm();
  // A limit of 15 lets "hello world" (11) through and refuses "twelve chars" (12), since 11 + 12 =
  // 23 is over 15.
  options.daily_limit = 15;
  Running svc(dir.path(), options);
  const std::string token = svc.sign_up("t@example.org");

  // Traversal, upper case, a short key, an extra path segment and an empty key all give a plain
  // 404 not_found rather than a distinct error.
  for (const std::string& route : std::vector<std::string>{
           "tts/..%2Fx", "tts/..%2F..%2Fstate.json", "tts/0DA2BB9B51E72DEB81B00B4CC95A0B38D61810CD",
           "tts/abc", std::string("tts/") + kHelloKey + "/x", "tts/"}) {
    const Reply r = svc.call("GET", route + "&format=oggopus", token);
    EXPECT_EQ(r.status, 404) << route;
    EXPECT_EQ(r.json_body()["error"], "not_found") << route;
  }
  const Reply anonymous = svc.call("POST", "tts", "", tts_body("hello").dump());
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(anonymous.json_body()["error"], "unauthorized");
  EXPECT_EQ(svc.call("POST", "tts", "not-a-token", tts_body("hello").dump()).status, 401);

  // 5001 characters are refused with 413 before any synthesis or counting.
  const Reply long_text = svc.call("POST", "tts", token, tts_body(std::string(5001, 'a')).dump());
  EXPECT_EQ(long_text.status, 413);
  EXPECT_EQ(long_text.json_body()["error"], "too_large");

  // Nothing to speak still gives audio: an empty 2xx body would be kept as a broken file.
  const Reply blank = svc.call("POST", "tts", token, tts_body(" \n\t").dump());
  EXPECT_EQ(blank.status, 200);
  EXPECT_GT(blank.body.size(), 100u);

  // 11 of 15 characters, then 12 more are refused; lookups stay free.
  EXPECT_EQ(svc.call("POST", "tts", token, tts_body("hello world").dump()).status, 200);
  const Reply over = svc.call("POST", "tts", token, tts_body("twelve chars").dump());
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.json_body()["error"], "tts_limit");
  // The refused request did not block lookups; stored audio is still served at 200.
  EXPECT_EQ(svc.call("GET", std::string("tts/") + kHelloKey + "&format=oggopus", token).status,
            200);
  const json usage = svc.call("GET", "auth/me", token).json_body()["usage"];
  // Still 11: the refused 12 characters were not added.
  EXPECT_EQ(usage["today_chars"], 11);
  EXPECT_EQ(usage["daily_limit"], 15);
}

// Reads a 16-bit PCM WAV file: its duration in seconds and the RMS of its samples (0..1).
struct WavLevel {
  double seconds = 0;
  double rms = 0;
};

// Walks the RIFF chunks after the 12-byte header. Values are read from the fmt chunk, and the data
// chunk is measured only if a 16-bit fmt came before it. A file that is not RIFF/WAVE, or that has
// no such pair, gives zeros.
WavLevel measure_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavLevel level;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return level;
  }
  // The fields are little-endian, and bytes are cast to unsigned char first so that high bytes do
  // not sign-extend.
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  unsigned channels = 0, rate = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    // The declared chunk size is capped at the bytes left, so a truncated file never reads past
    // its end.
    const std::size_t size = std::min<std::size_t>(u32(at + 4), bytes.size() - at - 8);
    if (id == "fmt " && size >= 16) {
      channels = u16(at + 10);
      rate = u32(at + 12);
      bits = u16(at + 22);
    } else if (id == "data" && bits == 16 && channels > 0 && rate > 0) {
      const std::size_t count = size / 2;
      double sum = 0;
      for (std::size_t i = 0; i < count; ++i) {
        // Each sample is reinterpreted as signed and divided by 32768, giving roughly -1..1.
        const double s = static_cast<std::int16_t>(u16(at + 8 + i * 2)) / 32768.0;
        sum += s * s;
      }
      // Samples divided by channels and rate: for example, 88200 samples in 2 channels at 44100 Hz
      // give 1 second.
      level.seconds = static_cast<double>(count) / channels / rate;
      level.rms = count ? std::sqrt(sum / count) : 0;
    }
    // Chunks of odd size are followed by one pad byte, so the walk skips it.
    at += 8 + size + (size & 1);
  }
  return level;
}

TEST(DevServiceAudio, RussianSpeechDecodesToAudibleWavInBothFormats) {
  struct Case {
    const char* format;
    const char* ext;
    const char* decode;  // the decoder's command line before input and output
  };
  // Requires opusdec and lame on the PATH; each decoder writes a WAV that measure_wav then reads.
  const Case cases[] = {{"oggopus", "ogg", "opusdec --quiet"},
                        {"mp3", "mp3", "lame --quiet --decode"}};
  TempFolder dir;
  // The service gets a subfolder, so the audio and WAV files written here stay outside its data
  // folder.
  Running svc(dir.path() / "data", auto_confirm());
  const std::string token = svc.sign_up("a@example.org");
  for (const Case& c : cases) {
    const Reply r = svc.call("POST", "tts", token, tts_body("Привет, мир", c.format).dump());
    ASSERT_EQ(r.status, 200) << c.format;
    EXPECT_EQ(r.format, c.format);
    const auto audio = dir.path() / (std::string("speech.") + c.ext);
    const auto wav = dir.path() / (std::string("speech-") + c.ext + ".wav");
    std::ofstream(audio, std::ios::binary) << r.body;
    // Paths are single-quoted for the shell, and the decoder's error output is merged so it
    // appears in the failure message.
    const std::string command =
        std::string(c.decode) + " '" + audio.string() + "' '" + wav.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const WavLevel level = measure_wav(wav);
    // Between 0.4 and 5 seconds, with an RMS above 0.02, counts as audible speech of a plausible
    // length for a short phrase.
    EXPECT_GT(level.seconds, 0.4) << c.format;
    EXPECT_LT(level.seconds, 5.0) << c.format;
    EXPECT_GT(level.rms, 0.02) << c.format;
  }
  // The MP3's first frame carries the tag that tells a player its length.
  const Reply mp3 = svc.call("POST", "tts", token, tts_body("Привет, мир", "mp3").dump());
  const std::string head = mp3.body.substr(0, 200);
  // Either tag name is accepted within the first 200 bytes.
  EXPECT_TRUE(head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos);
}

}  // namespace
}  // namespace devsvc::test

namespace devsvc::test {
namespace {

TEST(DevServiceSpeech, EveryVoiceSpeaksInEachOfItsRoles) {
  // Calls synthesize directly, without a service. A voice with no roles is tried once with an
  // empty role.
  for (const VoiceInfo& voice : voice_table()) {
    std::vector<std::string> roles = voice.roles;
    if (roles.empty()) roles.push_back("");
    for (const std::string& role : roles) {
      const auto pcm =
          synthesize(voice, role, 1.0, voice.lang.starts_with("ru") ? "Книга" : "Book");
      ASSERT_TRUE(pcm) << voice.id << " " << role << ": " << pcm.error();
      double sum = 0;
      for (std::int16_t s : pcm->samples) sum += static_cast<double>(s) * s;
      const double rms = std::sqrt(sum / static_cast<double>(pcm->samples.size())) / 32768.0;
      EXPECT_GT(rms, 0.01) << voice.id << " " << role;
      // More samples than a fifth of the rate means longer than 0.2 seconds; at 22050 Hz that is
      // more than 4410 samples.
      EXPECT_GT(pcm->samples.size(), static_cast<std::size_t>(pcm->rate) / 5) << voice.id;
    }
  }
}

}  // namespace
}  // namespace devsvc::test
