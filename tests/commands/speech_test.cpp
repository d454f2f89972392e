#include "commands/speech.hpp"

#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "parse/content.hpp"
#include "state/library_names.hpp"
#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/held_open.hpp"
#include "support/raw_server.hpp"
#include "support/recording_events.hpp"
#include "support/speech_audio.hpp"
#include "tts/audio_key.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::audio_reply;
using test::ogg_clip;

DocMeta entry(const std::string& id) {
  DocMeta meta;
  meta.id = id;
  return meta;
}

std::string key_of(std::string_view text) {
  return audio_key(text, "alexander", "neutral", 100);
}

// A data directory against a fake service, with documents added straight to the index.
struct Speech : test::CommandState {
  test::FakeService service;
  std::shared_ptr<test::RecordingEvents> sink = std::make_shared<test::RecordingEvents>();

  Speech() {
    ctx.events = sink;
    state->inner.lock()->settings.server_url = service.url();
  }
  void sign_in(const std::string& token = "tok") { state->inner.lock()->session.token = token; }

  // Chunks given as texts; a text starting with "~" is a skipped chunk.
  void add_doc(const std::string& id, const std::vector<std::string>& texts) {
    DocContent content;
    for (const auto& t : texts) {
      Chunk c;
      c.i = static_cast<std::uint32_t>(content.chunks.size());
      c.skip = t.starts_with('~');
      c.text = c.skip ? t.substr(1) : t;
      content.chunks.push_back(std::move(c));
    }
    save_doc_content(doc_content_path(*state, id), content);
    DocMeta meta;
    meta.id = id;
    meta.ext = "txt";
    meta.n_chunks = static_cast<std::uint32_t>(texts.size());
    state->inner.lock()->index.docs.push_back(meta);
  }
  void place_audio(std::string_view text) {
    dir.write("audio/" + key_of(text) + ".ogg", ogg_clip());
  }
  bool audio_ready(const std::string& id) {
    for (const auto& d : state->inner.lock()->index.docs)
      if (d.id == id) return d.audio_ready;
    return false;
  }
  Reply chunk(const std::string& id, std::uint32_t index) {
    return call("tts_get_audio",
                R"({"docId":")" + id + R"(","chunkIndex":)" + std::to_string(index) + "}");
  }
  Reply download(const std::string& id) {
    return call("download_doc_audio", R"({"docId":")" + id + R"("})");
  }
};

TEST(TtsGetAudio, AnswersTheChunksCachedFileOrWhyNot) {
  Speech s;
  s.add_doc("l1", {"First  chunk.", "~skipped", "Third."});
  s.place_audio("First chunk.");
  s.place_audio("skipped");
  // Ids that are not in the index, or that could leave the documents folder, read nothing,
  // even with a file where their path would point.
  s.dir.write("docs/0/l9.json", R"({"toc":[],"chunks":[{"i":0,"text":"First chunk."}]})");
  s.state->inner.lock()->index.docs.push_back(entry("../../settings"));
  struct Case {
    const char* id;
    std::uint32_t index;
    const char* want;  // a reply or an error
  };
  const std::string first = "\"audio/" + key_of("First chunk.") + ".ogg\"";
  const Case cases[] = {
      {"l1", 0, first.c_str()},
      {"l1", 1, "chunk_skippable"},
      {"l1", 2, "not_logged_in"},
      {"l1", 3, "chunk_out_of_range"},
      {"l9", 0, "doc_content_missing"},
      {"../../settings", 0, "doc_content_missing"},
      {"../0/l9", 0, "doc_content_missing"},
      {"", 0, "doc_content_missing"},
  };
  for (const auto& c : cases) {
    auto r = s.chunk(c.id, c.index);
    EXPECT_EQ(r ? *r : r.error(), c.want) << c.id << " " << c.index;
  }
  EXPECT_TRUE(s.service.requests().empty());

  fs::remove(s.dir.path() / "docs/0/l1.json");  // the index still lists it
  EXPECT_EQ(s.chunk("l1", 0).error(), "doc_content_missing");
}

TEST(TtsGetAudio, FetchesWhenSignedInAndFollowsAChangedContentFile) {
  Speech s;
  s.sign_in();
  s.service.on("tts", audio_reply());  // every lookup misses, every synthesis answers
  s.add_doc("l1", {"Old text."});
  EXPECT_EQ(s.chunk("l1", 0).value(), "\"audio/" + key_of("Old text.") + ".ogg\"");
  ASSERT_EQ(s.service.requests_for("tts").size(), 1u);
  EXPECT_EQ(s.service.requests_for("tts")[0].authorization, "Bearer tok");

  // The content file is written anew (as a reprocess does): the next request speaks the new text.
  Chunk changed;
  changed.text = "New text, longer.";
  save_doc_content(doc_content_path(*s.state, "l1"), DocContent{{}, {changed}});
  EXPECT_EQ(s.chunk("l1", 0).value(), "\"audio/" + key_of("New text, longer.") + ".ogg\"");
  EXPECT_EQ(s.chunk("l1", 1).error(), "chunk_out_of_range");
}

// The chunk belongs to the account signed in when the command started: switched while its text
// is read, the request is refused instead of going out under the next account's token.
TEST(TtsGetAudio, AnAccountSwitchBeforeTheRequestSendsNothingUnderTheNewToken) {
  Speech s;
  switch_user_library(*s.state, "old", Json{{"id", 5}});
  s.service.on("tts", audio_reply());
  s.add_doc("l1", {"The old account's text."});
  test::HeldOpen held(doc_content_path(*s.state, "l1"));
  // Some file systems (and leases-enable=0) take no leases: nothing here can hold the command.
  if (!held.leased) GTEST_SKIP() << "no file lease: " << std::strerror(held.error);
  auto reply = std::async(std::launch::async, [&] { return s.chunk("l1", 0); });
  const bool waiting = held.opener_waiting();
  EXPECT_TRUE(waiting) << "the command did not read the content file";
  if (waiting) switch_user_library(*s.state, "new", Json{{"id", 7}});
  held.release();
  const Reply r = reply.get();
  EXPECT_EQ(r ? *r : r.error(), "not_logged_in");
  for (const auto& req : s.service.requests())
    ADD_FAILURE() << req.target << " " << req.authorization.value_or("no token");
}

// The program takes at most 64 MiB of a chunk's audio. A reply whose length says more is refused
// as its head arrives, by either command, so not that much need cross the connection here; one
// of exactly 64 MiB is taken in, and fails only as it is cut short after its first bytes.
TEST(TtsGetAudio, AReplyLongerThan64MiBIsRefusedFromItsLength) {
  constexpr std::uint64_t k64MiB = 64ull << 20;
  struct Case {
    bool whole_document;  // download_doc_audio, else tts_get_audio
    std::uint64_t length;
    const char* want;  // a reply or an error
  };
  const Case cases[] = {
      {false, k64MiB + 1, "bad_audio"},
      {false, k64MiB, "error sending request"},
      {true, k64MiB + 1, R"({"done":0,"failed":1})"},
      {true, k64MiB, "error sending request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.whole_document ? " download" : " chunk"));
    Speech s;
    s.sign_in();
    s.add_doc("l1", {"A chunk."});
    test::RawServer service("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.length) +
                                "\r\nx-tts-format: oggopus\r\n\r\nOggS",
                            /*hold_open=*/false);
    s.state->inner.lock()->settings.server_url = service.url("");
    const Reply r = c.whole_document ? s.download("l1") : s.chunk("l1", 0);
    EXPECT_EQ(r ? *r : r.error(), c.want);
    EXPECT_EQ(service.requests(), 1u);  // the lookup; its reply is no miss
    EXPECT_FALSE(fs::exists(s.dir.path() / "audio" / (key_of("A chunk.") + ".ogg")));
  }
}

TEST(DownloadDocAudio, CountsEachSpokenChunkAndFlagsTheDocument) {
  Speech s;
  s.sign_in();
  s.add_doc("l1", {"one", "~skip", "two", "three", "four", "five"});
  s.service.on("tts", audio_reply());
  s.service.on("tts/" + key_of("three"), test::FakeReply::error(500, "busy"));
  EXPECT_EQ(s.download("l1").value(), R"({"done":4,"failed":1})");
  EXPECT_EQ(s.sink->events(),
            (std::vector<std::string>{
                R"(audio-download-progress {"docId":"l1","done":1,"failed":0,"total":5})",
                R"(audio-download-progress {"docId":"l1","done":2,"failed":0,"total":5})",
                R"(audio-download-progress {"docId":"l1","done":3,"failed":1,"total":5})",
                R"(audio-download-progress {"docId":"l1","done":4,"failed":1,"total":5})",
                R"(audio-download-progress {"docId":"l1","done":5,"failed":1,"total":5})",
                R"(audio-download-done {"docId":"l1","failed":1})",
            }));
  EXPECT_FALSE(s.audio_ready("l1"));
  EXPECT_EQ(s.dir.read("audio/" + key_of("five") + ".ogg"), ogg_clip());

  // All cached now but the failed one; signed out, the cached ones still count as done.
  s.state->inner.lock()->session.token.reset();
  s.place_audio("three");
  EXPECT_EQ(s.download("l1").value(), R"({"done":5,"failed":0})");
  EXPECT_TRUE(s.audio_ready("l1"));
}

// A run whose audioReady cannot be stored (here a folder in the way of the index writer's
// temporary file) answers the writer's error, with the done event, and keeps the flag the
// index file has.
TEST(DownloadDocAudio, AFlagThatCannotBeStoredIsAnsweredAsTheFailure) {
  Speech s;
  s.add_doc("l1", {"one", "two"});
  s.place_audio("one");
  s.place_audio("two");
  fs::create_directories(s.dir.path() / "index-0.json.tmp");
  auto reply = s.download("l1");
  ASSERT_FALSE(reply) << *reply;
  EXPECT_NE(reply.error().find("Is a directory"), std::string::npos) << reply.error();
  EXPECT_FALSE(s.audio_ready("l1"));
  const std::string done = s.sink->events().back();
  EXPECT_TRUE(done.starts_with(R"(audio-download-done {"docId":"l1","failed":0,"error":)") &&
              done.ends_with(R"(index-0.json.tmp: Is a directory"})"))
      << done;
}

TEST(DownloadDocAudio, EdgesOfARun) {
  Speech s;
  s.add_doc("skips", {"~a", "~b"});
  s.add_doc("plain", {"x", "y"});
  EXPECT_EQ(s.download("skips").value(), R"({"done":0,"failed":0})");
  EXPECT_TRUE(s.audio_ready("skips"));
  // Signed out with nothing cached: every chunk fails at once, without a request.
  EXPECT_EQ(s.download("plain").value(), R"({"done":0,"failed":2})");
  EXPECT_FALSE(s.audio_ready("plain"));
  EXPECT_EQ(s.download("nope").error(), "doc_content_missing");
  EXPECT_EQ(s.download("../../settings").error(), "doc_content_missing");
  EXPECT_EQ(s.sink->events(),
            (std::vector<std::string>{
                R"(audio-download-done {"docId":"skips","failed":0})",
                R"(audio-download-progress {"docId":"plain","done":1,"failed":1,"total":2})",
                R"(audio-download-progress {"docId":"plain","done":2,"failed":2,"total":2})",
                R"(audio-download-done {"docId":"plain","failed":2})",
            }));
  EXPECT_TRUE(s.service.requests().empty());
}

// The day's limit, an expired session, a service out of reach or a cache that cannot take the
// audio ends the run at that chunk: no further request, the error answered and shown with the
// done event, what came stays.
TEST(DownloadDocAudio, ARefusalOrALostServiceEndsTheRun) {
  struct Case {
    const char* name;
    test::FakeReply reply;  // for the lookup of "b"
    std::string want;
  };
  const Case cases[] = {
      {"limit", test::FakeReply::error(429, "tts_limit"), "tts_limit"},
      {"session", test::FakeReply::error(401, "unauthorized"), "unauthorized"},
      {"lost", test::FakeReply::error(404, "not_found"), "error sending request"},
      // The audio of "b" arrives but has nowhere to go: every later chunk would be made by the
      // service, counted against the day's limit, and lost the same way.
      {"unwritable", audio_reply(), "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Speech s;
    s.sign_in();
    s.add_doc("l1", {"a", "b", "c", "d"});
    s.service.on("tts", audio_reply());
    const std::string_view name = c.name;
    s.service.on("tts/" + key_of("b"), [&](const test::FakeRequest&) {
      // The synthesis that follows this miss finds nobody listening.
      if (name == "lost")
        s.state->inner.lock()->settings.server_url =
            "http://127.0.0.1:" + std::to_string(test::closed_port());
      if (name == "unwritable") {
        fs::rename(s.dir.path() / "audio", s.dir.path() / "kept");
        s.dir.write("audio", "a file where the cache's folder was");
      }
      return c.reply;
    });
    EXPECT_EQ(s.download("l1").error(), c.want);
    EXPECT_EQ(s.service.requests_for("tts/" + key_of("c")).size(), 0u);
    EXPECT_EQ(s.service.requests_for("tts/" + key_of("d")).size(), 0u);
    EXPECT_EQ(s.sink->events(),
              (std::vector<std::string>{
                  R"(audio-download-progress {"docId":"l1","done":1,"failed":0,"total":4})",
                  R"(audio-download-progress {"docId":"l1","done":2,"failed":1,"total":4})",
                  R"(audio-download-done {"docId":"l1","failed":1,"error":")" + c.want + "\"}",
              }));
    EXPECT_FALSE(s.audio_ready("l1"));
    const std::string folder = name == "unwritable" ? "kept/" : "audio/";
    EXPECT_EQ(s.dir.read(folder + key_of("a") + ".ogg"), ogg_clip());
  }
}

// The service sees the run's own token only; after the switch the rest is served from the
// cache, and neither library's entry is flagged.
TEST(DownloadDocAudio, AccountSwitchMidRunSendsNothingUnderTheNewToken) {
  Speech s;
  s.sign_in("old");
  s.add_doc("l1", {"a", "b", "c", "d"});
  s.place_audio("d");
  s.service.on("tts", audio_reply());
  s.service.on("tts/" + key_of("b"), [&](const test::FakeRequest&) {
    switch_user_library(*s.state, "new", Json{{"id", 7}});
    s.state->inner.lock()->index.docs.push_back(entry("l1"));
    return test::FakeReply::error(404, "not_found");
  });
  EXPECT_EQ(s.download("l1").value(), R"({"done":3,"failed":1})");  // a, b (in flight), d
  for (const auto& r : s.service.requests()) EXPECT_EQ(r.authorization, "Bearer old") << r.target;
  EXPECT_FALSE(s.audio_ready("l1"));
  EXPECT_EQ(s.sink->events().size(), 5u);
  EXPECT_EQ(s.sink->events().back(), R"(audio-download-done {"docId":"l1","failed":1})");
}

// A deleted book must not spend the daily speech limit.
TEST(DownloadDocAudio, DocumentDeletedMidRunFailsTheRestWithoutRequests) {
  Speech s;
  s.sign_in();
  s.add_doc("l1", {"a", "b", "c", "d"});
  s.place_audio("d");
  s.service.on("tts", [&](const test::FakeRequest&) {
    s.state->inner.lock()->index.docs.clear();
    return audio_reply();
  });
  EXPECT_EQ(s.download("l1").value(), R"({"done":1,"failed":3})");
  EXPECT_EQ(s.service.requests_for("tts").size(), 1u);
  EXPECT_EQ(s.sink->events().at(3),
            R"(audio-download-progress {"docId":"l1","done":4,"failed":3,"total":4})");
}

TEST(DeleteLocalAudio, RemovesTheFolderAndClearsTheFlags) {
  Speech s;
  s.add_doc("l1", {"a"});
  s.add_doc("l2", {"b"});
  for (auto& d : s.state->inner.lock()->index.docs) d.audio_ready = true;
  s.place_audio("a");
  s.dir.write("keep/x.ogg", "x");
  fs::create_directory_symlink(s.dir.path() / "keep", s.dir.path() / "audio" / "link");
  EXPECT_EQ(s.call("delete_local_audio").value(), "true");
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.dir.path() / "audio")));
  EXPECT_EQ(s.dir.read("keep/x.ogg"), "x");
  EXPECT_FALSE(s.audio_ready("l1"));
  EXPECT_FALSE(s.audio_ready("l2"));
  EXPECT_EQ(s.dir.read("index-0.json").find("\"audioReady\": true"), std::string::npos);
  EXPECT_EQ(s.call("delete_local_audio").value(), "true");  // no folder: still true
}

// The cache is one folder for every account: clearing it takes the flag from every library's
// index file, written whole in place of the old one, and leaves alone a file without a set flag,
// one that does not read and a link.
TEST(DeleteLocalAudio, ClearsTheFlagsOfEveryLibrary) {
  Speech s;
  s.add_doc("l1", {"a"});
  s.state->inner.lock()->index.docs[0].audio_ready = true;
  const std::string tag = server_tag(s.service.url());
  const std::string flagged =
      R"({"categories":[{"id":"c1","name":"Sea"}],"docs":[{"id":"d1","title":"One",)"
      R"("titleCustom":true,"categoryId":"c1","progressChunk":3,"audioReady":true},)"
      R"({"id":"d2","audioReady":false}]})";
  struct File {
    std::string name;
    std::string text;
    bool cleared;  // false: left byte for byte
  };
  const File files[] = {
      {"index-" + library_name(tag, 5) + ".json", flagged, true},
      {"index-7.json", flagged, true},  // an earlier version's name
      {"index.json", flagged, true},    // the single-library layout
      {"index-" + library_name(tag, 6) + ".json", R"({"docs":[{"id":"d3"}]})", false},
      {"index-" + library_name(tag, 8) + ".json", R"({"docs":[{"id":"d4","audioReady":true})",
       false},
      {"index-" + library_name(tag, 8) + ".json.bad", flagged, false},
      {"elsewhere.json", flagged, false},
  };
  for (const File& f : files) s.dir.write(f.name, f.text);
  const std::string link = "index-" + library_name(tag, 9) + ".json";
  fs::create_symlink(s.dir.path() / "elsewhere.json", s.dir.path() / link);

  EXPECT_EQ(s.call("delete_local_audio").value(), "true");
  EXPECT_FALSE(s.audio_ready("l1"));
  Index want = read_index(flagged).value();
  want.docs[0].audio_ready = false;
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    if (f.cleared) {
      EXPECT_EQ(load_index(s.dir.path() / f.name).value(), want);
    } else {
      EXPECT_EQ(s.dir.read(f.name), f.text);
    }
  }
  EXPECT_TRUE(fs::is_symlink(s.dir.path() / link));
  EXPECT_FALSE(fs::exists(s.dir.path() / ("index-" + library_name(tag, 8) + ".json.bad.1")));

  // Another account's library, once current, shows no audio it no longer has.
  switch_user_library(*s.state, "tok", Json{{"id", 5}});
  EXPECT_FALSE(s.audio_ready("d1"));
}

// Another library's index that cannot be rewritten (here a folder stands at its temporary name)
// while the current one could be: the clear fails with the writer's error, and the current
// library keeps its flags in memory and file, and the cache the audio they stand for.
TEST(DeleteLocalAudio, AnotherLibraryThatCannotBeRewrittenFailsTheClear) {
  Speech s;
  s.add_doc("l1", {"a"});
  s.state->inner.lock()->index.docs[0].audio_ready = true;
  ASSERT_TRUE(s.state->save());
  s.place_audio("a");
  const std::string other = "index-" + library_name(server_tag(s.service.url()), 5) + ".json";
  const std::string flagged = R"({"docs":[{"id":"d1","audioReady":true}]})";
  s.dir.write(other, flagged);
  fs::create_directory(s.dir.path() / (other + ".tmp"));

  const Reply cleared = s.call("delete_local_audio");
  ASSERT_FALSE(cleared);
  EXPECT_NE(cleared.error().find(other + ".tmp"), std::string::npos) << cleared.error();
  EXPECT_TRUE(s.audio_ready("l1"));
  EXPECT_TRUE(load_index(s.dir.path() / "index-0.json").value().docs.at(0).audio_ready);
  EXPECT_EQ(s.dir.read(other), flagged);
  EXPECT_TRUE(fs::exists(s.dir.path() / "audio" / (key_of("a") + ".ogg")));
}

// A switch that read the other library's file before the clear rewrote it installs what it
// read: the flags the clear took from the file must not come back with it.
TEST(DeleteLocalAudio, ASwitchThatReadTheIndexBeforeTheClearInstallsItCleared) {
  Speech s;
  const std::string index_5 = "index-" + library_name(server_tag(s.service.url()), 5) + ".json";
  s.dir.write(index_5, R"({"docs":[{"id":"d1","audioReady":true}]})");
  test::HeldOpen held(s.dir.path() / index_5);
  if (!held.leased) GTEST_SKIP() << "no file lease: " << std::strerror(held.error);
  // The switch waits to read the file; then the clear, holding the state lock, waits to read it
  // too. Let go, the switch reads the old flags and installs them only after the clear.
  auto switched = std::async(std::launch::async, [&] {
    return switch_user_library(*s.state, "tok", Json{{"id", 5}});
  });
  ASSERT_TRUE(held.openers_waiting(1)) << "the switch did not read the index file";
  auto cleared = std::async(std::launch::async, [&] { return s.call("delete_local_audio"); });
  EXPECT_TRUE(held.openers_waiting(2)) << "the clear did not read the index file";
  held.release();
  EXPECT_EQ(cleared.get().value(), "true");
  ASSERT_TRUE(switched.get());
  ASSERT_EQ(s.state->user_id.load(), 5u);
  EXPECT_FALSE(s.audio_ready("d1"));
  EXPECT_EQ(load_index(s.dir.path() / index_5).value().docs.at(0).audio_ready, false);
}

TEST(ImportAudioTask, ImportWithTtsOnImportPreparesTheAudio) {
  Speech s;
  s.sign_in();
  s.service.on("tts", audio_reply());
  s.state->inner.lock()->settings.tts_on_import = true;
  auto meta =
      s.call("import_doc", R"({"path":")" + test::test_data("parse/import/en.txt").string() +
                               R"(","categoryId":null,"upload":false})");
  ASSERT_TRUE(meta) << meta.error();
  const std::string id = parse_json_strict(*meta).value().at("id").get<std::string>();
  ASSERT_TRUE(s.sink->wait_for("audio-download-done"));
  EXPECT_EQ(s.sink->events().back(), R"(audio-download-done {"docId":")" + id + R"(","failed":0})");
  EXPECT_TRUE(s.audio_ready(id));
  EXPECT_FALSE(s.service.requests_for("tts").empty());
}

// Two runs of one document, the player, a rule sync, settings changes and cache clearing all
// at once.
TEST(SpeechConcurrency, RunsPlayerAndClearingOverlap) {
  Speech s;
  s.sign_in();
  test::FakeReply slow = audio_reply();
  slow.delay = 5ms;
  s.service.on("tts", slow);
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back("Sentence number " + std::to_string(i) + ".");
  s.add_doc("l1", texts);
  s.service.on(
      "artifacts",
      test::FakeReply::json(
          R"({"rev":"r1","artifacts":[{"slug":"n","pattern":"number","replacement":"No."}]})"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { EXPECT_TRUE(s.download("l1")); });
  threads.emplace_back([&] {
    for (std::uint32_t i = 0; i < 12; ++i) (void)s.chunk("l1", i);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 5; ++i) {
      auto settings = s.call("get_settings").value();
      (void)s.call("set_settings", R"({"settings":)" + settings + "}");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.call("artifacts_sync"));
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.call("delete_local_audio").value(), "true");
      std::this_thread::sleep_for(10ms);
    }
  });
  for (auto& t : threads) t.join();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(s.dir.path() / "audio", ec))
    EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();
}

}  // namespace
}  // namespace zelt
