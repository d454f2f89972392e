#include "tts/audio_download.hpp"

#include <algorithm>
#include <vector>

#include "api/http_client.hpp"
#include "commands/dispatch.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"
#include "tts/audio_fetch.hpp"
#include "tts/doc_lookup.hpp"
#include "tts/speed_percent.hpp"
#include "tts/spoken_text.hpp"
#include "util/json.hpp"
#include "util/tasks.hpp"

namespace zelt {

namespace {

TaskPool& document_audio_pool() {
  static TaskPool* pool = new TaskPool(2);  // never destroyed, like the other pools
  return *pool;
}

bool index_has(const Index& index, const std::string& doc_id) {
  return std::any_of(index.docs.begin(), index.docs.end(),
                     [&](const DocMeta& d) { return d.id == doc_id; });
}

void emit(EventSink* events, const char* name, const OrderedJson& payload) {
  if (events == nullptr) return;
  try {
    events->emit(name, to_compact_json(payload));
  } catch (...) {
    // An event that cannot be delivered is of no consequence to the run.
  }
}

// Every later chunk would get the same answer: the day's limit is spent, the session is gone,
// or the service cannot be reached (each further request would wait out its time limit).
bool ends_the_run(std::string_view error) {
  return error == "tts_limit" || error == "unauthorized" || error == kSendError;
}

}  // namespace

Result<AudioDownloadResult> download_document_audio(AppState& state, EventSink* events,
                                                    const std::string& doc_id) {
  const Settings settings = state.settings();
  const SpeechRules rules = current_speech_rules(state);
  const std::string owner = state.current_library();
  auto meta = find_speakable_doc(state, doc_id);
  if (!meta) return fail("doc_content_missing");
  std::vector<std::string> texts;
  {
    ZELT_TRY(auto content, read_doc_content_file(doc_content_path(state, owner, meta->id)));
    if (!content) return fail("doc_content_missing");
    for (const Chunk& chunk : content->chunks)
      if (!chunk.skip) texts.push_back(spoken_text(chunk.text, rules));
  }  // the content is released before the first request

  // Checked at every chunk and again, under one hold of the lock, right before a request.
  bool deleted = false;
  enum class Access { Open, CacheOnly, Deleted };
  const auto access = [&] {
    auto inner = state.inner.lock();
    if (state.current_library() != owner) return Access::CacheOnly;
    return index_has(inner->index, doc_id) ? Access::Open : Access::Deleted;
  };
  const TokenSource token = [&]() -> Result<std::string> {
    auto inner = state.inner.lock();
    if (state.current_library() != owner) return fail("not_logged_in");
    if (!index_has(inner->index, doc_id)) {
      deleted = true;
      return fail("not_found");
    }
    if (!inner->session.token) return fail("not_logged_in");
    return *inner->session.token;
  };

  const std::uint32_t speed = speed_percent(settings.speed);
  AudioDownloadResult counts;
  const std::uint64_t total = texts.size();
  for (const std::string& text : texts) {
    if (!deleted && access() == Access::Deleted) deleted = true;
    bool ok = false;
    if (!deleted) {
      auto got = ensure_audio_noting_storage(
          state, SpeechRequest{text, settings.voice, settings.role, settings.audio_format, speed},
          token);
      ok = got.has_value();
      // Audio the cache cannot take is asked for in vain: the service's work and the user's
      // allowance are spent on every further chunk.
      if (!ok && (got.error().storage || ends_the_run(got.error().error)))
        counts.stopped_by = std::move(got.error().error);
    }
    ++(ok ? counts.fetched : counts.failed);
    OrderedJson progress;
    progress["docId"] = doc_id;
    progress["done"] = counts.fetched + counts.failed;
    progress["failed"] = counts.failed;
    progress["total"] = total;
    emit(events, "audio-download-progress", progress);
    if (counts.stopped_by) break;
  }

  // The flag is answered as stored: a save that fails (a full disk) leaves it as the file has it.
  Status flagged = state.save_change([&](StateInner& inner) {
    // After a switch the index in memory is another account's: it is left alone.
    if (state.current_library() != owner) return false;
    DocMeta* d = find_entry(inner.index, doc_id);
    if (d == nullptr || d->audio_ready == (counts.failed == 0)) return false;
    d->audio_ready = counts.failed == 0;
    return true;
  });
  if (!flagged) counts.flag_error = std::move(flagged.error());
  OrderedJson done;
  done["docId"] = doc_id;
  done["failed"] = counts.failed;
  if (counts.stopped_by) {
    done["error"] = *counts.stopped_by;
  } else if (counts.flag_error) {
    done["error"] = *counts.flag_error;
  }
  emit(events, "audio-download-done", done);
  return counts;
}

std::future<Result<AudioDownloadResult>> start_document_audio(std::shared_ptr<AppState> state,
                                                              std::shared_ptr<EventSink> events,
                                                              std::string doc_id) {
  return document_audio_pool().submit(
      [state = std::move(state), events = std::move(events), doc_id = std::move(doc_id)] {
        return download_document_audio(*state, events.get(), doc_id);
      });
}

}  // namespace zelt
