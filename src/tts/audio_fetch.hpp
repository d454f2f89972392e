#pragma once
// ensure_audio: one text -> a playable file in the audio cache, answered as its path relative to
// the data directory ("audio/<key>.ogg" or "audio/<key>.mp3"). A cached file is answered after
// one lstat, without a session, a lock or a request. Otherwise the service is asked by key
// (GET "tts/<key>&format=...") and, when it holds no such audio (404), asked to synthesise the
// text (POST "tts"). The reply body streams into a temporary file of the fetch's own, which is
// renamed into place only when the body arrived whole and is audio.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

class AppState;

// Largest 2xx body taken as audio ("bad_audio" beyond it).
inline constexpr std::size_t kMaxAudioBytes = 64u << 20;

struct SpeechRequest {
  std::string_view text;      // spoken as given (the speech rules already applied)
  std::string_view voice;     // the `voice` setting
  std::string_view role;      // the `role` setting; cleaned with sanitize_id for key and body
  std::string_view format;    // the `audioFormat` setting: "mp3", anything else means Ogg Opus
  std::uint32_t speed = 100;  // percent of normal, 10 to 300
  // The largest 2xx body taken as audio. The program keeps kMaxAudioBytes; a smaller limit
  // shows the same refusal without that many bytes crossing the connection.
  std::size_t max_bytes = kMaxAudioBytes;
};

// Answers the session token a fetch may send (an empty token counts as one), or the error that
// stops the fetch before any request. Asked only when the cache lacks the file.
using TokenSource = std::function<Result<std::string>()>;

// The signed-in session's token, "not_logged_in" without one.
TokenSource current_session_token(AppState& state);

// Largest error body read for its error code; a longer one gives "http_<status>".
inline constexpr std::size_t kMaxAudioErrorBody = 64u << 10;

// Failures: "not_logged_in" (or the token source's error), the client's transport texts, the
// service's error code or "http_<status>", "bad_audio" (a 2xx body that is empty, not audio, an
// Ogg or MP3 stream cut short, or over the request's max_bytes: nothing is cached),
// "audio_write_failed", or a file system message.
Result<std::string> ensure_audio(AppState& state, const SpeechRequest& request,
                                 const TokenSource& token = {});

// A failure of ensure_audio_noting_storage: ensure_audio's text, and whether it was the cache that
// could not take the audio (its folder or part file could not be made or written: a full disk, a
// read-only or closed folder; not a folder removed meanwhile by a clearing of the cache, nor a
// rename into place). Every later text of a run would fail the same way, each after the service
// did its work and counted it against the user's daily allowance.
struct AudioFailure {
  std::string error;
  bool storage = false;
};
expected_impl::expected<std::string, AudioFailure> ensure_audio_noting_storage(
    AppState& state, const SpeechRequest& request, const TokenSource& token = {});

// The usable value of the "x-tts-format" reply header: every byte visible ASCII or a tab (an
// empty value counts); none otherwise.
std::optional<std::string_view> usable_format_header(std::optional<std::string_view> value);

}  // namespace zelt
