#include "tts/audio_fetch.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "api/api.hpp"
#include "state/app_state.hpp"
#include "tts/audio_cache.hpp"
#include "tts/audio_ending.hpp"
#include "tts/audio_key.hpp"
#include "util/errno_text.hpp"

namespace zelt {
namespace fs = std::filesystem;

namespace {

// What one request to the service gave: a 2xx body in its part file, or a status and the
// error body.
struct AudioReply {
  long status = 0;
  std::string error_body;
  std::optional<std::string> format;  // the usable x-tts-format header
  std::optional<ReplacingFile> file;  // 2xx only
};

// The error of a part file whose folder was removed meanwhile, as clearing the cache does: the
// next text makes the folder again, so a run goes on.
bool folder_vanished(const std::string& error) {
  return error == errno_text(ENOENT);
}

// Sends the request with its 2xx body streamed into a new part file in `dir`. The transfer
// stops as soon as the body shows it is no audio or grows past `max_bytes` (or its length says
// it will), or the part file cannot take it (then `storage_failed` is set).
Result<AudioReply> send_audio_request(const HttpClient& client, HttpRequest request,
                                      const fs::path& dir, std::string_view key,
                                      std::size_t max_bytes, bool& storage_failed) {
  struct Sink {
    std::optional<ReplacingFile> file;
    std::string head;
    AudioEndingCheck ending;
    std::string error;     // why the sink stopped the transfer
    bool storage = false;  // the part file could not be made or written
  };
  auto sink = std::make_shared<Sink>();
  request.body_sink = [sink, &dir, key](std::string_view piece) {
    if (!sink->file) {
      auto file = create_audio_part(dir, key);
      if (!file) {
        sink->error = std::move(file.error());
        sink->storage = true;
        return false;
      }
      sink->file.emplace(std::move(*file));
    }
    if (sink->head.size() < kAudioSniffBytes) {
      sink->head.append(piece.substr(0, kAudioSniffBytes - sink->head.size()));
      if (sink->head.size() == kAudioSniffBytes && !looks_like_audio(sink->head)) {
        sink->error = "bad_audio";
        return false;
      }
    }
    if (auto written = sink->file->write(piece); !written) {
      sink->error = std::move(written.error());
      sink->storage = true;
      return false;
    }
    sink->ending.feed(piece);
    return true;
  };

  request.max_body = max_bytes;
  request.max_error_body = kMaxAudioErrorBody;
  auto sent = client.send(request);
  if (!sent && sent.error() == kTooLargeError) return fail("bad_audio");
  ZELT_TRY(auto response, std::move(sent));
  AudioReply reply;
  reply.status = response.status;
  if (response.status < 200 || response.status > 299) {
    reply.error_body = read_api_response(std::move(response)).body;
    return reply;
  }
  if (!sink->error.empty()) {
    storage_failed = sink->storage && !folder_vanished(sink->error);
    return fail(std::move(sink->error));
  }
  if (!response.body_complete) return fail(std::string(kSendError));
  if (!looks_like_audio(sink->head)) return fail("bad_audio");
  // A reply cut short without a length arrives "complete": only its ending tells.
  if (!sink->ending.whole()) return fail("bad_audio");
  if (auto value = usable_format_header(response.header("x-tts-format")))
    reply.format = std::string(*value);
  reply.file = std::move(sink->file);
  return reply;
}

}  // namespace

TokenSource current_session_token(AppState& state) {
  return [&state]() -> Result<std::string> {
    auto token = state.session_token();
    if (!token) return fail("not_logged_in");
    return std::move(*token);
  };
}

std::optional<std::string_view> usable_format_header(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const bool usable = std::all_of(value->begin(), value->end(),
                                  [](char c) { return (c >= 0x21 && c <= 0x7e) || c == '\t'; });
  return usable ? value : std::nullopt;
}

namespace {

// ensure_audio, setting `storage_failed` when the cache could not take the audio.
Result<std::string> fetch_into_cache(AppState& state, const SpeechRequest& req,
                                     const TokenSource& token_source, bool& storage_failed) {
  const std::string key = audio_key(req.text, req.voice, req.role, req.speed);
  const fs::path dir = state.data_dir / "audio";
  const std::string requested_ext(audio_extension(req.format));

  // The player's path for every chunk: one lstat, nothing else.
  const fs::path cached = dir / (key + "." + requested_ext);
  switch (probe_cached_audio(cached)) {
    case CachedAudio::Hit:
      return "audio/" + key + "." + requested_ext;
    case CachedAudio::Folder: {
      // A rename cannot replace a folder. An empty file or a link is left: the rename below
      // replaces it in one step, so a file another fetch has just put there is never removed.
      std::error_code ec;
      fs::remove_all(cached, ec);
      break;
    }
    case CachedAudio::Absent:
      break;
  }
  if (auto made = make_audio_dir(dir); !made) {
    storage_failed = true;
    return fail(std::move(made.error()));
  }

  ZELT_TRY(std::string token, token_source ? token_source() : current_session_token(state)());
  const std::optional<std::string> bearer = std::move(token);
  ZELT_TRY(auto client, shared_http_client(state.api_client));

  const std::string lookup_route =
      "tts/" + key + "&format=" + (req.format == "mp3" ? "mp3" : "oggopus");
  ZELT_TRY(
      AudioReply reply,
      send_audio_request(
          client,
          api_http_request(HttpMethod::Get, api_url(state, lookup_route, bearer), bearer, nullptr),
          dir, key, req.max_bytes, storage_failed));
  std::string format;
  if (reply.status == 404) {
    const Json body = {{"format", req.format},
                       {"role", sanitize_id(req.role)},
                       {"speed", static_cast<double>(req.speed) / 100.0},
                       {"text", req.text},
                       {"voice", req.voice}};
    ZELT_TRY(reply,
             send_audio_request(
                 client,
                 api_http_request(HttpMethod::Post, api_url(state, "tts", bearer), bearer, &body),
                 dir, key, req.max_bytes, storage_failed));
    if (reply.status < 200 || reply.status > 299)
      return fail(api_error_code(reply.status, reply.error_body));
    format = reply.format.value_or(std::string(req.format));
  } else if (reply.status >= 200 && reply.status <= 299) {
    format = reply.format.value_or("oggopus");
  } else {
    return fail(api_error_code(reply.status, reply.error_body));
  }

  const std::string ext(audio_extension(format));
  ZELT_TRY_STATUS(commit_audio_part(*reply.file, dir / (key + "." + ext)));
  return "audio/" + key + "." + ext;
}

}  // namespace

Result<std::string> ensure_audio(AppState& state, const SpeechRequest& req,
                                 const TokenSource& token_source) {
  bool storage_failed = false;
  return fetch_into_cache(state, req, token_source, storage_failed);
}

expected_impl::expected<std::string, AudioFailure> ensure_audio_noting_storage(
    AppState& state, const SpeechRequest& req, const TokenSource& token_source) {
  bool storage_failed = false;
  auto path = fetch_into_cache(state, req, token_source, storage_failed);
  if (!path) {
    return expected_impl::unexpected<AudioFailure>(
        AudioFailure{std::move(path.error()), storage_failed});
  }
  return std::move(*path);
}

}  // namespace zelt
