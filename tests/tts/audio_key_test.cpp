/*
 * Tests how a speech request becomes a cache name: which differences in text, role, voice and
 * speed change the key, how roles are cleaned, which formats get an mp3 ending, and how a speed
 * factor becomes the whole percent that the key uses.
 */
#include "tts/audio_key.hpp"

#include <gtest/gtest.h>

#include "tts/speed_percent.hpp"

namespace zelt {
namespace {

TEST(AudioKey, RequestsThatSoundAlikeShareOneKey) {
  struct Case {
    const char* text;
    const char* voice;
    const char* role;
    std::uint32_t speed;
    const char* key;
  };
  // Expected key of the plain request; every cleaned variant below must produce this same value.
  const char* hello = "0da2bb9b51e72deb81b00b4cc95a0b38d61810cd";
  // Whitespace of any kind, including no-break and wide spaces, collapses to one space and is
  // trimmed; the role's case and surrounding spaces are cleaned away.
  const Case cases[] = {
      {"hello world", "alexander", "neutral", 100, hello},
      {" hello \t\u00A0world\n", "alexander", "neutral", 100, hello},
      {"hello\u2003\u3000world", "alexander", "Neutral ", 100, hello},
      {"hello world", "alexander", " NEUTRAL\t", 100, hello},
      // What changes the sound changes the key: voice (unchanged, not cleaned), speed, text.
      {"hello world", "Alexander", "neutral", 100, nullptr},
      {"hello world", "alexander", "neutral", 125, nullptr},
      {"hello  world!", "alexander", "neutral", 100, nullptr},
  };
  for (const auto& c : cases) {
    if (c.key != nullptr) {
      EXPECT_EQ(audio_key(c.text, c.voice, c.role, c.speed), c.key) << c.text;
    } else {
      EXPECT_NE(audio_key(c.text, c.voice, c.role, c.speed), hello) << c.text;
    }
  }
  // Shows the string that is hashed: a fixed prefix, the voice, the cleaned role, the percent, and
  // the text with its blank line collapsed to one space.
  EXPECT_EQ(audio_key_text("т.е.\n\nтак", "jane", "news-anchor", 13),
            "zelt-marovin-v2|jane|newsanchor|13|т.е. так");
}

TEST(AudioKey, RoleIsCleanedToLowerCaseLettersDigitsAndUnderscore) {
  const std::pair<const char*, const char*> cases[] = {
      {"Neutral ", "neutral"},
      {"news-anchor", "newsanchor"},
      {"  Good_2\u00A0", "good_2"},
      {"ДОБРЫЙ", ""},
      {"", ""},
      {"\u0130x", "ix"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_id(in), want) << in;
}

TEST(AudioKey, ExtensionIsMp3OnlyForExactlyMp3) {
  EXPECT_EQ(audio_extension("mp3"), "mp3");
  // Every other string gives ogg, including upper-case MP3 and mp3 with a trailing space.
  for (const char* f : {"oggopus", "ogg", "MP3", "", "mp3 "}) EXPECT_EQ(audio_extension(f), "ogg");
}

TEST(SpeedPercent, RoundsHalfAwayFromZeroAndClamps) {
  // Rounds half away from zero, so 0.125 gives 12.5 and then 13. Results clamp to 10 through 300,
  // with NaN going to the floor of 10 and infinity to 300.
  const std::pair<double, std::uint32_t> cases[] = {
      {1.0, 100},
      {1.25, 125},
      {0.125, 13},
      {0.04, 10},
      {4.0, 300},
      {-1.0, 10},
      {3.0, 300},
      {0.1, 10},
      {1e300, 300},
      {-1e300, 10},
      {std::numeric_limits<double>::quiet_NaN(), 10},
      {std::numeric_limits<double>::infinity(), 300},
  };
  for (const auto& [speed, want] : cases) EXPECT_EQ(speed_percent(speed), want) << speed;
}

}  // namespace
}  // namespace zelt
