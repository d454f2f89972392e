// tts: synthesis (POST) and the lookup of held audio by its key (GET tts/KEY).

#include <cmath>

#include "audio_key.hpp"
#include "context.hpp"
#include "files.hpp"
#include "speech.hpp"

namespace devsvc {
namespace {

struct AudioFormat {
  const char* name;  // the "x-tts-format" value
  const char* ext;
  const char* content_type;
};

constexpr AudioFormat kMp3{"mp3", "mp3", "audio/mpeg"};
constexpr AudioFormat kOggOpus{"oggopus", "ogg", "audio/ogg"};

// Any name other than "mp3", including an empty or unknown one, selects Ogg Opus.
const AudioFormat& format_named(const std::string& name) {
  return name == "mp3" ? kMp3 : kOggOpus;
}

void reply_audio(httplib::Response& res, const AudioFormat& format, std::string bytes) {
  res.status = 200;
  res.set_header("x-tts-format", format.name);
  res.set_content(std::move(bytes), format.content_type);
}

// A held file of at least one byte, else none.
std::optional<std::string> held_audio(const Context& ctx, const std::string& key,
                                      const AudioFormat& format) {
  // An empty file counts as absent, so a zero-byte leftover leads to a fresh synthesis rather than
  // an empty reply.
  auto bytes = read_file(ctx.audio_dir() / (key + "." + format.ext));
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

// The key is checked with is_audio_key before it becomes part of a file path. The format comes
// from the query's format parameter, with the same Ogg Opus fallback.
void tts_lookup(Context& ctx, Call& call) {
  const std::string& key = call.segments[1];
  if (!is_audio_key(key)) return reply_error(call.res, 404, "not_found");
  const AudioFormat& format = format_named(call.req.get_param_value("format"));
  auto bytes = held_audio(ctx, key, format);
  if (!bytes) return reply_error(call.res, 404, "not_found");
  reply_audio(call.res, format, std::move(*bytes));
}

// The key is built from the voice, the role as sent, the rounded speed percent and the raw text. A
// held file is therefore returned before any quota check or synthesis, and only a miss counts
// against the daily limit. Speed must be a finite positive number and is clamped to 0.1–3.0. For
// example, 5 becomes 300 percent and 0.333 becomes 33.
void tts_synthesize(Context& ctx, Call& call, std::int64_t user_id) {
  auto body = read_json_body(call);
  if (!body) return;
  const auto text = string_member(*body, "text");
  if (!text) return reply_error(call.res, 400, "bad_text");
  if (count_scalars(*text) > kMaxTtsChars) return reply_error(call.res, 413, "too_large");
  const std::string voice_id = string_member(*body, "voice").value_or("alexander");
  const VoiceInfo* voice = find_voice(voice_id);
  if (voice == nullptr) return reply_error(call.res, 400, "bad_voice");
  double speed = 1.0;
  if (const auto it = body->find("speed"); it != body->end()) {
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() <= 0) {
      return reply_error(call.res, 400, "bad_speed");
    }
    speed = std::clamp(it->get<double>(), 0.1, 3.0);
  }
  // Rounding to whole percent makes speeds 1.004 and 1.0 share one key and one synthesis. The
  // engine then gets speed_percent / 100, not the raw value.
  const auto speed_percent = static_cast<std::uint32_t>(std::lround(speed * 100));
  const std::string role = string_member(*body, "role").value_or("");
  const AudioFormat& format = format_named(string_member(*body, "format").value_or("oggopus"));
  const std::string key = audio_key(voice_id, role, speed_percent, *text);
  if (auto held = held_audio(ctx, key, format))
    return reply_audio(call.res, format, std::move(*held));

  const std::string folded = fold_text(*text);
  // Usage is counted on the folded text that is actually spoken, not on the raw text measured
  // against kMaxTtsChars.
  const auto chars = static_cast<std::int64_t>(count_scalars(folded));
  // A daily_limit of 0 or less turns the quota off. Otherwise a request is refused when today's
  // count plus this one would exceed the limit. For example, used 900, chars 150 and limit 1000
  // gives 429.
  if (ctx.options.daily_limit > 0) {
    std::lock_guard guard(ctx.lock);
    const auto& days = ctx.store.usage[user_id].days;
    const auto today = days.find(today_text());
    const std::int64_t used = today == days.end() ? 0 : today->second;
    if (used + chars > ctx.options.daily_limit) return reply_error(call.res, 429, "tts_limit");
  }
  std::string spoken_role = clean_role(role);
  // A role the voice does not list is spoken with its default_role, while the key still carries
  // the role as sent.
  if (std::find(voice->roles.begin(), voice->roles.end(), spoken_role) == voice->roles.end()) {
    spoken_role = voice->default_role;
  }
  auto pcm = synthesize(*voice, spoken_role, speed_percent / 100.0, folded);
  if (!pcm) return reply_error(call.res, 503, "tts_unavailable");
  // Comparing addresses works because format_named only ever returns a reference to kMp3 or
  // kOggOpus.
  auto bytes = &format == &kMp3 ? encode_mp3(*pcm) : encode_ogg_opus(*pcm);
  if (!bytes || bytes->empty()) return reply_error(call.res, 503, "tts_unavailable");
  // Kept for later lookups; a failed write only means the next request synthesises again.
  (void)write_file_atomic(ctx.audio_dir() / (key + "." + format.ext), *bytes);
  {
    std::lock_guard guard(ctx.lock);
    UsageRecord& usage = ctx.store.usage[user_id];
    usage.days[today_text()] += chars;
    usage.total_chars += chars;
    usage.total_bytes += static_cast<std::int64_t>(bytes->size());
    // Only the last 30 days are ever reported.
    while (usage.days.size() > 31) usage.days.erase(usage.days.begin());
    ctx.save_locked();
  }
  reply_audio(call.res, format, std::move(*bytes));
}

}  // namespace

// Every tts route requires a user id from authenticate; without one nothing more is done here.
// POST tts synthesises, GET tts/KEY looks up held audio, and anything else is 404.
void handle_tts(Context& ctx, Call& call) {
  const auto user_id = authenticate(ctx, call);
  if (!user_id) return;
  if (call.segments.size() == 1 && call.req.method == "POST") {
    return tts_synthesize(ctx, call, *user_id);
  }
  if (call.segments.size() == 2 && call.req.method == "GET") return tts_lookup(ctx, call);
  reply_error(call.res, 404, "not_found");
}

}  // namespace devsvc
