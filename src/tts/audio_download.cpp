#include "tts/audio_download.hpp"

namespace zelt {

// Provisional until speech lands.
Result<AudioDownloadResult> download_document_audio(AppState&, EventSink*, const std::string&) {
  return fail("not_implemented");
}

}  // namespace zelt
