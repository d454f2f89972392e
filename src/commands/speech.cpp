#include "commands/speech.hpp"

#include "state/app_state.hpp"
#include "state/audio_ready_reset.hpp"
#include "tts/audio_cache.hpp"
#include "tts/audio_download.hpp"
#include "tts/audio_fetch.hpp"
#include "tts/doc_lookup.hpp"
#include "tts/recent_content.hpp"
#include "tts/speed_percent.hpp"
#include "tts/spoken_text.hpp"
#include "tts/voices.hpp"

namespace zelt {

Result<OrderedJson> list_voices(const CommandContext& ctx) {
  return voices_to_json(list_service_voices(*ctx.state));
}

Result<Json> tts_get_audio(const CommandContext& ctx, const std::string& doc_id,
                           std::uint32_t chunk_index) {
  AppState& state = *ctx.state;
  const Settings settings = state.settings();
  const SpeechRules rules = current_speech_rules(state);
  // The text belongs to the account signed in now; should that change before the request, it
  // is not sent under the next account's token.
  const std::string owner = state.current_library();
  auto meta = find_speakable_doc(state, doc_id);
  if (!meta) return fail("doc_content_missing");
  ZELT_TRY(auto content, recent_doc_content(state, owner, meta->id));
  if (!content) return fail("doc_content_missing");
  if (chunk_index >= content->chunks.size()) return fail("chunk_out_of_range");
  const Chunk& chunk = content->chunks[chunk_index];
  if (chunk.skip) return fail("chunk_skippable");
  const std::string text = spoken_text(chunk.text, rules);
  content.reset();

  const TokenSource token = [&state, owner]() -> Result<std::string> {
    auto inner = state.inner.lock();
    if (state.current_library() != owner || !inner->session.token) return fail("not_logged_in");
    return *inner->session.token;
  };
  ZELT_TRY(std::string path,
           ensure_audio(state,
                        SpeechRequest{text, settings.voice, settings.role, settings.audio_format,
                                      speed_percent(settings.speed)},
                        token));
  return Json(std::move(path));
}

Result<OrderedJson> download_doc_audio(const CommandContext& ctx, const std::string& doc_id) {
  auto run = start_document_audio(ctx.state, ctx.events, doc_id);
  ZELT_TRY(AudioDownloadResult counts, run.get());
  if (counts.stopped_by) return fail(std::move(*counts.stopped_by));
  if (counts.flag_error) return fail(std::move(*counts.flag_error));
  OrderedJson reply;
  reply["done"] = counts.fetched;
  reply["failed"] = counts.failed;
  return reply;
}

Result<Json> delete_local_audio(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  // The flags first: a library that could not store them still has the audio they promise.
  ZELT_TRY_STATUS(reset_audio_ready_everywhere(state, *state.inner.lock()));
  ZELT_TRY_STATUS(remove_audio_dir(state.data_dir / "audio"));
  return Json(true);
}

}  // namespace zelt
