#pragma once
// Fetching the speech audio of a whole stored document, chunk by chunk, with progress events:
// "audio-download-progress" {docId, done, failed, total} after each spoken chunk, then
// "audio-download-done" {docId, failed} (with "error" when the run stopped early or its flag
// could not be stored); at the end the document's audioReady tells whether every chunk succeeded.
//
// A run notes the signed-in user at its start. After an account switch or a sign-out the rest
// is served from the cache only, so one account's text never goes out under another's token,
// and no index is flagged. Once the document leaves its library the remaining chunks count as
// failed without a request: a deleted book must not spend the daily speech limit.

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace zelt {

class AppState;
class EventSink;

struct AudioDownloadResult {
  std::uint64_t fetched = 0;
  std::uint64_t failed = 0;
  // The failure that ended the run early: "tts_limit", "unauthorized", the client's
  // "error sending request", or the system's message when the cache cannot take the audio ("No
  // space left on device"). The chunks after it are not asked for; those fetched stay cached.
  std::optional<std::string> stopped_by;
  // The writer's error when the document's audioReady could not be stored: it stays as the index
  // file has it. The done event then carries it as its "error" (after stopped_by's).
  std::optional<std::string> flag_error;
};

// Runs on the calling thread. "doc_content_missing" (no event, nothing changed) when the id is
// not in the library or its content file cannot be read. events may be null.
Result<AudioDownloadResult> download_document_audio(AppState& state, EventSink* events,
                                                    const std::string& doc_id);

// Starts a run on the document-audio pool: two runs at a time, apart from the command pool, so
// a batch import never delays the player's chunk requests. The future may be dropped.
std::future<Result<AudioDownloadResult>> start_document_audio(std::shared_ptr<AppState> state,
                                                              std::shared_ptr<EventSink> events,
                                                              std::string doc_id);

}  // namespace zelt
