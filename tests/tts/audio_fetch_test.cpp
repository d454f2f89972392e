/*
 * Tests ensure_audio, which turns a speech request into a path under the data directory's audio
 * folder. It answers from a cached file named by audio_key and the format's extension; otherwise
 * it GETs the key's lookup route and, on a 404, POSTs the request to tts and writes the reply into
 * the cache. Each test builds a Signed fixture, registers canned replies on the fake service by
 * route, calls fetch, then checks the returned path or error code, the requests the service
 * recorded and what the audio folder holds. Failures come back as short codes such as bad_audio or
 * http_500, and in every failure case checked the folder stays empty.
 */
#include "tts/audio_fetch.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/raw_server.hpp"
#include "support/speech_audio.hpp"
#include "tts/audio_cache.hpp"
#include "tts/audio_key.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::audio_reply;
using test::mp3_clip;
using test::ogg_clip;

// A data directory signed in with the token "tok" against a fake service.
struct Signed : test::CommandState {
  // Routes registered with on() answer the fetches, and requests() records what each fetch sent.
  test::FakeService service;
  // Points the state at the fake service and sets a session token under the state's lock; the
  // guard is released at the end of the constructor, before any fetch takes the lock again.
  Signed() {
    auto inner = state->inner.lock();
    inner->settings.server_url = service.url();
    inner->session.token = "tok";
  }
  // Fetches with the fixed voice; the defaults give an Ogg Opus request at 100 percent with the
  // library's own size limit, so each test names only what it varies.
  Result<std::string> fetch(std::string_view text, std::string_view format = "oggopus",
                            std::string_view role = "neutral", std::uint32_t speed = 100,
                            std::size_t max_bytes = kMaxAudioBytes) {
    return ensure_audio(*state, SpeechRequest{text, "alexander", role, format, speed, max_bytes});
  }
  // The error_code overload turns a missing audio folder into an empty list instead of an
  // exception, which is what the failure cases expect.
  std::vector<std::string> audio_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path() / "audio", ec))
      names.push_back(e.path().filename().string());
    return names;
  }
};

// Builds the lookup route as tts/ followed by the key, made with the same voice Signed::fetch
// uses, so the two must stay in step.
std::string lookup_route(std::string_view text, std::string_view role = "neutral",
                         std::uint32_t speed = 100) {
  return "tts/" + audio_key(text, "alexander", role, speed);
}

TEST(EnsureAudio, RequestsFollowTheFormat) {
  struct Case {
    const char* format;
    int lookup_status;                  // 200 answers the clip, 404 asks for synthesis
    std::optional<std::string> header;  // x-tts-format of the answering reply
    const char* want_query_format;
    const char* want_ext;
  };
  // The file's extension follows the reply's x-tts-format header when there is one, and is mp3
  // only for exactly mp3. Without the header, a lookup reply is taken as Ogg and a synthesis reply
  // as the format asked. The lookup query sends oggopus for anything but mp3 (ogg becomes
  // oggopus), while the POST body keeps the format as given.
  const Case cases[] = {
      {"mp3", 200, "mp3", "mp3", "mp3"},
      {"mp3", 200, std::nullopt, "mp3", "ogg"},  // a lookup without the header is Ogg
      {"mp3", 404, std::nullopt, "mp3", "mp3"},  // a synthesis without it is as asked
      {"oggopus", 404, "oggopus", "oggopus", "ogg"},
      {"ogg", 404, std::nullopt, "oggopus", "ogg"},
      {"ogg", 404, "mp3", "oggopus", "mp3"},
      {"oggopus", 200, "", "oggopus", "ogg"},
  };
  // Leading, trailing and inner whitespace show that the key is built from the cleaned text while
  // the POST body carries the text unchanged.
  const std::string text = " Hello,\t world \n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.lookup_status));
    Signed s;
    // The clip served is of the kind the extension names, since cut-short Ogg and MP3 streams are
    // refused (see the failure cases).
    const std::string& clip = std::string_view(c.want_ext) == "mp3" ? mp3_clip() : ogg_clip();
    if (c.lookup_status == 200) {
      s.service.on(lookup_route(text), audio_reply(clip, c.header));
    } else {
      s.service.on(lookup_route(text), test::FakeReply::error(404, "not_found"));
      s.service.on("tts", audio_reply(clip, c.header));
    }
    auto path = s.fetch(text, c.format);
    ASSERT_TRUE(path) << path.error();
    const std::string key = audio_key(text, "alexander", "neutral", 100);
    EXPECT_EQ(*path, "audio/" + key + "." + c.want_ext);
    EXPECT_EQ(s.dir.read(*path), clip);

    auto requests = s.service.requests();
    // There is one request when the lookup answers, and two when its 404 leads on to synthesis.
    ASSERT_EQ(requests.size(), c.lookup_status == 200 ? 1u : 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The token goes both into the query and into a bearer header.
    EXPECT_EQ(requests[0].target,
              "/api/index.php?r=tts/" + key + "&format=" + c.want_query_format + "&token=tok");
    EXPECT_EQ(requests[0].authorization, "Bearer tok");
    if (c.lookup_status == 404) {
      EXPECT_EQ(requests[1].method, "POST");
      EXPECT_EQ(requests[1].route, "tts");
      EXPECT_EQ(requests[1].token, "tok");
      EXPECT_EQ(requests[1].authorization, "Bearer tok");
      EXPECT_EQ(requests[1].content_type, "application/json");
      // The JSON body has its keys in sorted order and the speed as a fraction, so 100 percent
      // gives 1.0.
      EXPECT_EQ(
          requests[1].body,
          std::string(R"({"format":")") + c.format +
              R"(","role":"neutral","speed":1.0,"text":" Hello,\t world \n","voice":"alexander"})");
    }
  }
}

TEST(EnsureAudio, SynthesisCarriesTheCleanedRoleAndTheSpeedAsAFraction) {
  Signed s;
  // The route is built from the cleaned role newsanchor, matching the key the fetch computes from
  // News-Anchor with its trailing space.
  s.service.on(lookup_route("x", "news-anchor", 125), test::FakeReply::error(404, "not_found"));
  s.service.on("tts", audio_reply(ogg_clip(), "oggopus"));
  ASSERT_TRUE(s.fetch("x", "oggopus", "News-Anchor ", 125));
  // 125 percent becomes speed 1.25 in the body, and the role is sent cleaned, not as given.
  EXPECT_EQ(
      s.service.requests_for("tts").at(0).body,
      R"({"format":"oggopus","role":"newsanchor","speed":1.25,"text":"x","voice":"alexander"})");
}

// A whole stream of `size` bytes: FLAC, whose ending is not looked into, so only its size can
// refuse it. Larger than a piece of the transfer: the limit counts the body across pieces.
std::string flac_of(std::size_t size) {
  // The fLaC marker opens the stream and the filler pads it to size, so only the length decides
  // whether it is accepted.
  std::string bytes = "fLaC";
  bytes.resize(size, '\x5a');
  return bytes;
}
// 200 << 10 is 204800 bytes; the oversized cases use one byte more.
constexpr std::size_t kSmallLimit = 200 << 10;

TEST(EnsureAudio, FailedRepliesGiveTheirCodeAndCacheNothing) {
  struct Case {
    const char* name;
    test::FakeReply lookup;
    std::optional<test::FakeReply> synthesis;
    const char* want;
    std::size_t max_bytes = kMaxAudioBytes;
  };
  // Builds a reply with any status, body and content type, for bodies that are not in the
  // service's JSON error form.
  auto text = [](std::string body, int status, const char* type) {
    test::FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = type;
    return r;
  };
  const auto not_found = test::FakeReply::error(404, "not_found");
  // A JSON error body gives its own code (tts_limit, unauthorized, no_voice). A status without a
  // readable error body becomes http_ plus the status. A 200 that is empty, HTML, JSON, over the
  // limit or cut short becomes bad_audio. Only a lookup 404 leads on to synthesis, so cases
  // without a synthesis reply expect no POST.
  const Case cases[] = {
      {"limit", test::FakeReply::error(429, "tts_limit"), std::nullopt, "tts_limit"},
      {"unauthorized", test::FakeReply::error(401, "unauthorized"), std::nullopt, "unauthorized"},
      {"500 html", text("<h1>oops</h1>", 500, "text/html"), std::nullopt, "http_500"},
      {"synthesis 404", not_found, test::FakeReply::error(404, "no_voice"), "no_voice"},
      {"synthesis bare 404", not_found, text("", 404, "text/plain"), "http_404"},
      {"empty lookup", audio_reply("", "oggopus"), std::nullopt, "bad_audio"},
      {"html lookup", text("<!doctype html><html>", 200, "text/html"), std::nullopt, "bad_audio"},
      {"json synthesis", not_found, test::FakeReply::json(R"({"ok":true})"), "bad_audio"},
      {"empty synthesis", not_found, audio_reply("", std::nullopt), "bad_audio"},
      {"oversized lookup", audio_reply(flac_of(kSmallLimit + 1), std::nullopt), std::nullopt,
       "bad_audio", kSmallLimit},
      {"oversized synthesis", not_found, audio_reply(flac_of(kSmallLimit + 1), std::nullopt),
       "bad_audio", kSmallLimit},
      // Cut short: the reply's own length matches, only the stream's ending tells.
      {"half an ogg lookup", audio_reply(ogg_clip().substr(0, ogg_clip().size() / 2), "oggopus"),
       std::nullopt, "bad_audio"},
      {"mp3 synthesis less a byte", not_found,
       audio_reply(mp3_clip().substr(0, mp3_clip().size() - 1), "mp3"), "bad_audio"},
      // An error body is read up to 64 KiB; a longer one is not trusted for its code.
      {"long error body",
       test::FakeReply::json(R"({"error":"tts_limit","pad":")" + std::string(70000, 'x') + "\"}",
                             429),
       std::nullopt, "http_429"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Signed s;
    s.service.on(lookup_route("hi"), c.lookup);
    if (c.synthesis) s.service.on("tts", *c.synthesis);
    auto path = s.fetch("hi", "oggopus", "neutral", 100, c.max_bytes);
    // Every case must fail with its code, send a POST only when a synthesis reply was set, and
    // leave no partial file in the audio folder.
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), c.want);
    EXPECT_EQ(s.service.requests_for("tts").size(), c.synthesis ? 1u : 0u);
    EXPECT_TRUE(s.audio_files().empty());
  }
}

// A body of exactly the limit, 204800 bytes, is accepted: only bodies larger than the limit are
// refused.
TEST(EnsureAudio, AReplyOfTheLimitsSizeIsCached) {
  Signed s;
  const std::string body = flac_of(kSmallLimit);
  s.service.on(lookup_route("hi"), audio_reply(body, std::nullopt));
  auto path = s.fetch("hi", "oggopus", "neutral", 100, kSmallLimit);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(s.dir.read(*path), body);
}

// A reply without a length, which ends as its connection closes, is counted against the limit:
// stopped once past it, taken whole at its size.
TEST(EnsureAudio, AReplyWithoutALengthIsCountedAgainstTheLimit) {
  // Tries one byte over the limit and then exactly the limit, through a raw server whose reply has
  // no Content-Length.
  for (const std::size_t size : {kSmallLimit + 1, kSmallLimit}) {
    SCOPED_TRACE(size);
    Signed s;
    test::RawServer service("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + flac_of(size),
                            /*hold_open=*/false);
    s.state->inner.lock()->settings.server_url = service.url("");
    auto path = s.fetch("hi", "oggopus", "neutral", 100, kSmallLimit);
    if (size > kSmallLimit) {
      // path ? *path : path.error() shows the path if the fetch succeeded when it should not have,
      // so a failing expectation reports what came back.
      EXPECT_EQ(path ? *path : path.error(), "bad_audio");
      EXPECT_TRUE(s.audio_files().empty());
    } else {
      ASSERT_TRUE(path) << path.error();
      EXPECT_EQ(s.dir.read(*path), flac_of(size));
    }
  }
}

TEST(EnsureAudio, TransportFailuresNameNoUrl) {
  Signed s;
  s.state->inner.lock()->settings.server_url =
      "http://127.0.0.1:" + std::to_string(test::closed_port());
  // A refused connection gives a fixed message with no address in it.
  EXPECT_EQ(s.fetch("hi").error(), "error sending request");

  // The reply's head promises more body than ever comes.
  test::RawServer cut(
      "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nx-tts-format: oggopus\r\n\r\nOggS",
      /*hold_open=*/false);
  // A body that stops short of its Content-Length counts as a transport failure, not bad_audio,
  // and writes nothing.
  s.state->inner.lock()->settings.server_url = cut.url("");
  EXPECT_EQ(s.fetch("hi").error(), "error sending request");
  EXPECT_TRUE(s.audio_files().empty());
}

TEST(EnsureAudio, CacheAnswersWithoutSessionOrRequest) {
  Signed s;
  const std::string key = audio_key("cached", "alexander", "neutral", 100);
  s.dir.write("audio/" + key + ".ogg", "ab");  // two bytes are answered as they are
  // With the token gone, any request would fail as not_logged_in, so a success here shows the
  // cache answered.
  s.state->inner.lock()->session.token.reset();
  // The text with extra spaces cleans to the same key, so it finds the file.
  EXPECT_EQ(s.fetch("  cached ").value(), "audio/" + key + ".ogg");
  EXPECT_EQ(s.fetch("other").error(), "not_logged_in");
  // The cached Ogg file does not answer an MP3 request.
  EXPECT_EQ(s.fetch("cached", "mp3").error(), "not_logged_in");
  // None of the three fetches reached the service: the missing session stops the uncached ones
  // before anything is sent.
  EXPECT_TRUE(s.service.requests().empty());
}

TEST(EnsureAudio, EmptyFileOrFolderUnderTheNameIsFetchedAgain) {
  Signed s;
  s.service.on(lookup_route("a"), audio_reply(ogg_clip(), "oggopus"));
  s.service.on(lookup_route("b"), audio_reply(ogg_clip(), "oggopus"));
  const std::string a = "audio/" + audio_key("a", "alexander", "neutral", 100) + ".ogg";
  const std::string b = "audio/" + audio_key("b", "alexander", "neutral", 100) + ".ogg";
  // An empty file and a folder at the cache path do not count as cached, so both texts are fetched
  // and the paths end up holding the clip.
  s.dir.write(a, "");
  s.dir.write(b + "/inside", "x");
  EXPECT_EQ(s.fetch("a").value(), a);
  EXPECT_EQ(s.fetch("b").value(), b);
  EXPECT_EQ(s.dir.read(a), ogg_clip());
  EXPECT_EQ(s.dir.read(b), ogg_clip());
  EXPECT_EQ(s.service.requests().size(), 2u);
}

TEST(EnsureAudio, TokenSourceDecidesBeforeAnyRequest) {
  Signed s;
  // The token source's failure is returned as is, even though the session holds a token, and no
  // request is made.
  const TokenSource refuse = [] { return Result<std::string>(fail("account_changed")); };
  EXPECT_EQ(
      ensure_audio(*s.state, SpeechRequest{"t", "alexander", "neutral", "oggopus", 100}, refuse)
          .error(),
      "account_changed");
  EXPECT_TRUE(s.service.requests().empty());
}

TEST(UsableFormatHeader, VisibleAsciiOrTabOnly) {
  using O = std::optional<std::string_view>;
  // Only visible ASCII and tab pass. An empty value passes, a space or any non-ASCII byte rejects
  // the whole header, and an absent header stays absent.
  EXPECT_EQ(usable_format_header(O("mp3")), O("mp3"));
  EXPECT_EQ(usable_format_header(O("")), O(""));
  EXPECT_EQ(usable_format_header(O("a\tb")), O("a\tb"));
  EXPECT_EQ(usable_format_header(O("mp\xC3\xA9")), std::nullopt);
  EXPECT_EQ(usable_format_header(O("mp 3")), std::nullopt);
  EXPECT_EQ(usable_format_header(std::nullopt), std::nullopt);
}

// Fetches of one uncached text that overlap: each streams into a file of its own, and the
// cached file is always one reply's complete bytes.
TEST(EnsureAudio, OverlappingFetchesOfOneTextLeaveOneWholeFile) {
  Signed s;
  test::FakeReply slow = audio_reply(ogg_clip(), "oggopus");
  // The delay keeps all eight fetches in flight together, so each one misses the cache.
  slow.delay = 200ms;
  s.service.on(lookup_route("same"), slow);
  // Each slot starts as a failure, so a thread that never wrote its result shows up as not run.
  std::vector<Result<std::string>> results(8, fail("not run"));
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&s, &r] { r = s.fetch("same"); });
  for (auto& t : threads) t.join();
  const std::string want = "audio/" + audio_key("same", "alexander", "neutral", 100) + ".ogg";
  // value_or(error()) lets one comparison show either the path or the error code.
  for (const auto& r : results) EXPECT_EQ(r.value_or(r.error()), want);
  // Only the final file remains: no per-fetch file or any other name is left in the folder.
  EXPECT_EQ(s.audio_files(), std::vector<std::string>{fs::path(want).filename().string()});
  EXPECT_EQ(s.dir.read(want), ogg_clip());
}

}  // namespace
}  // namespace zelt
