#pragma once
// The audio cache: the folder "audio" of the data directory, one file "<key>.ogg" or
// "<key>.mp3" per speech request, and nothing else (no index: a file's presence is the whole
// record). Files are only ever put in place whole, by rename, so the URI scheme handler and
// overlapping fetches never see a half-written or mixed file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/replacing_file.hpp"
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

// Removes the folder with everything in it, as far as it can, and answers the first failure of
// the system (a listing, a removal); audio a fetch puts there meanwhile stays, and is none. Links
// are never followed: a link in the folder's place or inside it is removed itself, whatever it
// points to. A plain file in the folder's place stays.
Status remove_audio_dir(const std::filesystem::path& dir);

// True when the first bytes of a body begin a container or stream a player can decode: Ogg,
// MP3 (an ID3 tag or a frame sync), WAV, FLAC, Matroska/WebM, MP4. Needs up to
// kAudioSniffBytes bytes; an empty head is never audio.
inline constexpr std::size_t kAudioSniffBytes = 12;
bool looks_like_audio(std::string_view head);

// The file a fetch streams into: "<key>.<unique>.part" beside the cached files, created
// exclusively with mode 0600. Dropped before commit it is removed, so a failed or refused fetch
// leaves nothing behind.
Result<ReplacingFile> create_audio_part(const std::filesystem::path& dir, std::string_view key);

// Flushes the part to disk and renames it onto `target` (an empty file or a link there is
// replaced). A commit that fails still succeeds when a non-empty regular file already stands
// at the target (another fetch put it there); else "audio_write_failed".
Status commit_audio_part(ReplacingFile& part, const std::filesystem::path& target);

}  // namespace zelt
