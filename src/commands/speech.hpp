#pragma once
// The speech commands: the voice list, a chunk's audio, a whole document's audio and clearing
// the audio cache.

#include <cstdint>
#include <string>

#include "commands/command_table.hpp"

namespace zelt {

// The service's voices, or the 28 built-in ones; never fails.
Result<OrderedJson> list_voices(const CommandContext& ctx);
// "audio/<key>.ogg" or "audio/<key>.mp3" for the chunk's spoken text.
Result<Json> tts_get_audio(const CommandContext& ctx, const std::string& doc_id,
                           std::uint32_t chunk_index);
// {"done": fetched, "failed": failed} once every spoken chunk has been tried and the document's
// audioReady is stored; the writer's error when it cannot be.
Result<OrderedJson> download_doc_audio(const CommandContext& ctx, const std::string& doc_id);
// Removes the audio folder and clears audioReady in every library of the data directory (the
// folder is shared by all accounts); answers true.
Result<Json> delete_local_audio(const CommandContext& ctx);

}  // namespace zelt
