#pragma once
// The audio cache: the folder "audio" of the data directory, one file "<key>.ogg" or
// "<key>.mp3" per speech request, and nothing else (no index: a file's presence is the whole
// record). Files are only ever put in place whole, by rename, so the URI scheme handler and
// overlapping fetches never see a half-written or mixed file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

// What the cache holds under one name.
enum class CachedAudio {
  Hit,     // a regular file of at least one byte
  Absent,  // nothing, an empty file or a link: a fetch renames its file over it
  Folder,  // a folder: removed before a fetch, since a rename cannot replace it
};

// One lstat; links are never followed.
CachedAudio probe_cached_audio(const std::filesystem::path& path);

// Creates the folder (and missing parents) with mode 0700; an existing folder is left as it is.
Status make_audio_dir(const std::filesystem::path& dir);

// Removes the folder with everything in it, as far as it can. Links are never followed: a link
// in the folder's place or inside it is removed itself, whatever it points to. A plain file in
// the folder's place stays.
void remove_audio_dir(const std::filesystem::path& dir);

// True when the first bytes of a body begin a container or stream a player can decode: Ogg,
// MP3 (an ID3 tag or a frame sync), WAV, FLAC, Matroska/WebM, MP4. Needs up to
// kAudioSniffBytes bytes; an empty head is never audio.
inline constexpr std::size_t kAudioSniffBytes = 12;
bool looks_like_audio(std::string_view head);

// A temporary file of its own beside the cached file ("<key>.<unique>.part", created
// exclusively with mode 0600) that a fetch streams into and then renames into place. Removed
// when dropped before commit, so a failed or refused fetch leaves nothing behind.
class AudioPartFile {
 public:
  static Result<AudioPartFile> create(const std::filesystem::path& dir, std::string_view key);
  AudioPartFile(AudioPartFile&& other) noexcept;
  AudioPartFile& operator=(AudioPartFile&& other) noexcept;
  ~AudioPartFile();

  Status write(std::string_view bytes);
  // Flushes the bytes to disk and renames the file onto `target` (an empty file or a link
  // there is replaced). A rename that fails still succeeds when a non-empty regular file
  // already stands at the target (another fetch put it there); else "audio_write_failed".
  Status commit(const std::filesystem::path& target);

  const std::filesystem::path& path() const { return path_; }

 private:
  void discard();

  AudioPartFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
  bool committed_ = false;
};

}  // namespace zelt
