#pragma once
// Fetching the speech audio of a whole stored document, chunk by chunk, with progress events.

#include <cstdint>
#include <string>

#include "util/result.hpp"

namespace zelt {

class AppState;
class EventSink;

struct AudioDownloadResult {
  std::uint32_t fetched = 0;
  std::uint32_t failed = 0;
};

Result<AudioDownloadResult> download_document_audio(AppState& state, EventSink* events,
                                                    const std::string& doc_id);

}  // namespace zelt
