#include "tts/audio_cache.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;

TEST(LooksLikeAudio, KnowsPlayableContainersByTheirFirstBytes) {
  const std::pair<std::string, bool> cases[] = {
      {"OggS\0\x02"s, true},
      {"ID3\x04\0\0"s, true},
      {"\xFF\xFB\x90\x64"s, true},  // MPEG-1 layer III frame
      {"\xFF\xF1\x50\x80"s, true},  // ADTS
      {"RIFF\x24\0\0\0WAVEfmt "s, true},
      {"fLaC\0\0\0\x22"s, true},
      {"\x1A\x45\xDF\xA3\x9F\x42"s, true},
      {"\0\0\0\x20"
       "ftypM4A "s,
       true},
      {"", false},
      {"<html><body>", false},
      {"{\"error\":\"x\"}", false},
      {"RIFF\x24\0\0\0AVI "s, false},
      {"\xFF\x10\0\0"s, false},
      {"Ogg", false},
  };
  for (const auto& [head, want] : cases) EXPECT_EQ(looks_like_audio(head), want) << head;
}

TEST(ProbeCachedAudio, OnlyANonEmptyRegularFileIsAHit) {
  test::TempDir dir;
  dir.write("one", "x");
  dir.write("empty", "");
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(dir.path() / "one", dir.path() / "link");
  EXPECT_EQ(probe_cached_audio(dir.path() / "one"), CachedAudio::Hit);
  EXPECT_EQ(probe_cached_audio(dir.path() / "empty"), CachedAudio::Absent);
  EXPECT_EQ(probe_cached_audio(dir.path() / "link"), CachedAudio::Absent);
  EXPECT_EQ(probe_cached_audio(dir.path() / "none"), CachedAudio::Absent);
  EXPECT_EQ(probe_cached_audio(dir.path() / "folder"), CachedAudio::Folder);
}

TEST(AudioPart, CommitsWholeOrLeavesNothing) {
  test::TempDir dir;
  {
    auto part = create_audio_part(dir.path(), "k");
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->temporary_path().filename().string().starts_with("k."));
    EXPECT_TRUE(part->temporary_path().string().ends_with(".part"));
    struct stat st {};
    ASSERT_EQ(::stat(part->temporary_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(part->write("abc"));
  }  // dropped before commit
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Over an empty file and over a link (whose target stays untouched).
  dir.write("target", "keep");
  dir.write("k.ogg", "");
  fs::create_symlink(dir.path() / "target", dir.path() / "k.mp3");
  for (const char* name : {"k.ogg", "k.mp3"}) {
    auto part = create_audio_part(dir.path(), "k");
    ASSERT_TRUE(part && part->write("OggS"));
    ASSERT_TRUE(commit_audio_part(*part, dir.path() / name));
    EXPECT_EQ(dir.read(name), "OggS");
    EXPECT_FALSE(fs::is_symlink(dir.path() / name));
  }
  EXPECT_EQ(dir.read("target"), "keep");

  // A folder in the way: the rename fails and the part file goes.
  fs::create_directory(dir.path() / "d.ogg");
  fs::create_directory(dir.path() / "d.ogg" / "sub");
  {
    auto part = create_audio_part(dir.path(), "d");
    ASSERT_TRUE(part && part->write("OggS"));
    EXPECT_EQ(commit_audio_part(*part, dir.path() / "d.ogg").error(), "audio_write_failed");
  }
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();
}

TEST(RemoveAudioDir, RemovesEverythingButFollowsNoLink) {
  test::TempDir dir;
  dir.write("outside/keep.ogg", "x");
  dir.write("audio/a.ogg", "x");
  dir.write("audio/sub/b.mp3", "x");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "audio" / "linked");
  ASSERT_TRUE(remove_audio_dir(dir.path() / "audio"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "audio")));
  EXPECT_EQ(dir.read("outside/keep.ogg"), "x");

  // The folder's name is a link: the link goes, what it points to stays.
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "audio");
  ASSERT_TRUE(remove_audio_dir(dir.path() / "audio"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "audio")));
  EXPECT_EQ(dir.read("outside/keep.ogg"), "x");

  EXPECT_TRUE(remove_audio_dir(dir.path() / "audio"));  // nothing there: nothing happens
}

}  // namespace
}  // namespace zelt
