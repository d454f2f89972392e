// Speech against the stand-in service (tools/dev-service): real synthesis by espeak-ng, encoded
// as Ogg Opus or MP3, checked with the audio tools a user's system would play them with.

#include <httplib.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "artifacts/speech_rules.hpp"
#include "commands/dispatch.hpp"
#include "parse/content.hpp"
#include "support/command_state.hpp"
#include "support/dev_service.hpp"
#include "support/recording_events.hpp"
#include "tts/audio_fetch.hpp"
#include "tts/audio_key.hpp"
#include "util/json.hpp"
#include "util/process.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Registers an account (confirmed at once) and signs the state in with its token.
void sign_up(test::DevService& service, AppState& state, const std::string& email) {
  // Posts the registration straight to the service's auth route with its own HTTP client, outside
  // the program's fetch code.
  httplib::Client client(service.base_url());
  const Json body = {{"email", email}, {"name", "Reader"}, {"password", "long enough"}};
  auto reply = client.Post("/api/index.php?r=auth/register", body.dump(), "application/json");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  // The reply must be strict JSON holding a token and a user object, which the two lines below
  // read.
  Json value = parse_json_strict(reply->body).value();
  // The server address is set before signing in, so later fetches go to this service.
  state.inner.lock()->settings.server_url = service.base_url();
  switch_user_library(state, value.at("token").get<std::string>(), value.at("user"));
}

// Signs the state in with a token already issued.
void sign_in_as(test::DevService& service, AppState& from, AppState& to) {
  // Copies the first state's token and user, so the second state acts as the same account in
  // another data directory.
  auto token = from.session_token();
  Json user = from.inner.lock()->session.user;
  to.inner.lock()->settings.server_url = service.base_url();
  switch_user_library(to, token, user);
}

// True only when the program started and exited with status 0.
bool program_accepts(const std::string& program, const std::vector<std::string>& args) {
  auto run = run_program(program, args);
  return run && run->exit_code == 0;
}

// Seconds of sound in an Ogg Opus file, as opusinfo reports it ("Playback length: 0m:03.21s").
double opus_seconds(const fs::path& ogg) {
  auto run = run_program("opusinfo", {ogg.string()});
  // A failure to run, a missing line or an unparsed number all give 0.0, which the callers' lower
  // bounds then reject.
  if (!run || run->exit_code != 0) return 0.0;
  const auto at = run->out.find("Playback length: ");
  if (at == std::string::npos) return 0.0;
  int minutes = 0;
  double seconds = 0.0;
  // Parses minutes and seconds from the line, so 0m:03.21s gives 0 * 60 + 3.21 = 3.21.
  if (std::sscanf(run->out.c_str() + at, "Playback length: %dm:%lfs", &minutes, &seconds) != 2)
    return 0.0;
  return minutes * 60 + seconds;
}

// Seconds of sound in a WAV file, as sox measures it.
double wav_seconds(const fs::path& wav) {
  auto run = run_program("soxi", {"-D", wav.string()});
  // soxi -D prints the length in seconds, which std::stod reads; a failed run gives 0.0.
  return run && run->exit_code == 0 ? std::stod(run->out) : 0.0;
}

TEST(SpeechService, RealOggOpusAndMp3AndALookupFromAnotherDataDirectory) {
  test::DevService service({"--auto-confirm"});
  // The test needs the running service's address before anything else.
  ASSERT_FALSE(service.base_url().empty());
  test::CommandState first;
  sign_up(service, *first.state, "speaker@example.org");

  const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
  // The Russian sentence goes through lookup and synthesis and comes back as a relative path to an
  // .ogg file.
  auto ogg =
      ensure_audio(*first.state, SpeechRequest{russian, "alexander", "neutral", "oggopus", 100});
  ASSERT_TRUE(ogg) << ogg.error();
  EXPECT_TRUE(ogg->ends_with(".ogg"));
  const double ogg_seconds = opus_seconds(first.dir.path() / *ogg);
  EXPECT_GT(ogg_seconds, 2.0);  // a sentence of nine words
  EXPECT_LT(ogg_seconds, 15.0);

  const std::string english = "The quick brown fox jumps over the lazy dog.";
  // An empty role and speed 125 ask for MP3 in another voice.
  auto mp3 = ensure_audio(*first.state, SpeechRequest{english, "john", "", "mp3", 125});
  ASSERT_TRUE(mp3) << mp3.error();
  EXPECT_TRUE(mp3->ends_with(".mp3"));
  const fs::path wav = first.dir.path() / "decoded.wav";
  // Decoding with lame shows the file is playable MP3, and the WAV it writes is then measured.
  EXPECT_TRUE(program_accepts(
      "lame", {"--quiet", "--decode", (first.dir.path() / *mp3).string(), wav.string()}));
  const double mp3_seconds = wav_seconds(wav);
  EXPECT_GT(mp3_seconds, 1.0);  // nine words at 1.25 times the normal rate
  EXPECT_LT(mp3_seconds, 10.0);
  // Records both lengths in the test's output.
  RecordProperty("ogg_seconds", std::to_string(ogg_seconds));
  RecordProperty("mp3_seconds", std::to_string(mp3_seconds));

  // Another installation on the same account: the service already holds the audio, so the
  // lookup alone brings it.
  test::CommandState second;
  sign_in_as(service, *first.state, *second.state);
  // Keeps the log so far, so that only this fetch's requests are checked afterwards.
  const std::string before = service.log();
  auto again =
      ensure_audio(*second.state, SpeechRequest{russian, "alexander", "neutral", "oggopus", 100});
  ASSERT_TRUE(again) << again.error();
  // The same key gives the same path and the same bytes that the first directory received.
  EXPECT_EQ(*again, *ogg);
  EXPECT_EQ(second.dir.read(*again), first.dir.read(*ogg));
  const std::string after = service.log().substr(before.size());
  // A lookup GET took place and no synthesis POST did.
  EXPECT_NE(after.find("GET tts"), std::string::npos) << after;
  EXPECT_EQ(after.find("POST tts"), std::string::npos) << after;
}

TEST(SpeechService, ImportWithTtsOnImportSpeaksTheRewrittenText) {
  test::DevService service({"--auto-confirm"});
  ASSERT_FALSE(service.base_url().empty());
  test::CommandState s;
  auto sink = std::make_shared<test::RecordingEvents>();
  s.ctx.events = sink;
  sign_up(service, *s.state, "importer@example.org");
  // The sync must succeed before the import runs.
  ASSERT_TRUE(s.call("artifacts_sync"));
  // With tts_on_import set, the import fetches audio for the document and reports
  // audio-download-done.
  s.state->inner.lock()->settings.tts_on_import = true;

  const fs::path text = s.dir.write("src/заметка.txt",
                                    "Заметка\n\nЭто пример, т.е. проверка правил.\n\n"
                                    "Второй абзац читается отдельно.\n");
  // upload false keeps the document local.
  auto meta = s.call("import_doc",
                     R"({"path":")" + text.string() + R"(","categoryId":null,"upload":false})");
  ASSERT_TRUE(meta) << meta.error();
  const std::string id = parse_json_strict(*meta).value().at("id").get<std::string>();
  ASSERT_TRUE(sink->wait_for("audio-download-done"));
  const auto events = sink->events();
  // The last event names the document and zero failures.
  EXPECT_EQ(events.back(), R"(audio-download-done {"docId":")" + id + R"(","failed":0})");
  EXPECT_TRUE(s.state->find_doc_meta(id).value().audio_ready);

  auto content = load_doc_content(doc_content_path(*s.state, id));
  ASSERT_TRUE(content);
  bool rewritten = false;
  // For each spoken chunk, rebuilds the text as the speech rules rewrite it (т.е. becomes то
  // есть), then checks that an Ogg file exists under that text's key and that opusinfo accepts it.
  for (const Chunk& chunk : content->chunks) {
    if (chunk.skip) continue;
    std::string spoken = chunk.text;
    if (auto at = spoken.find("т.е."); at != std::string::npos) {
      spoken.replace(at, std::string("т.е.").size(), "то есть");
      rewritten = true;
    }
    const fs::path file =
        s.dir.path() / "audio" / (audio_key(spoken, "alexander", "neutral", 100) + ".ogg");
    EXPECT_TRUE(fs::exists(file)) << spoken;
    EXPECT_TRUE(program_accepts("opusinfo", {file.string()})) << spoken;
  }
  // At least one chunk held the abbreviation, so the rewrite was exercised.
  EXPECT_TRUE(rewritten);
}

}  // namespace
}  // namespace zelt
