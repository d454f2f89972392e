/*
 * Tests check_update, which reads the configured service's "webui/version" announcement. When the
 * announcement offers a newer version, it downloads the archive, compares its SHA-256 digest,
 * unpacks it into webui/<version> and writes the webui.json record. The fixture points a
 * CommandState's settings at a FakeService before each test. offer() registers an announcement
 * together with its archive, and archive_requests counts downloads of "/bundle.zip". The tests
 * check refusals that must leave an installed bundle untouched, checks running at the same time,
 * pages served during an install, and that a bundle is tied to the service that offered it.
 */
#include "webui/webui_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "protocol/protocol_request.hpp"
#include "support/bundle_offer.hpp"
#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/sha256_hex.hpp"
#include "support/zip_writer.hpp"
#include "webui/webui_pointer.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::sha256_hex;

std::string bundle(const std::string& marker) {
  // The marker sits in both files, so reading app.js shows which bundle is being served.
  return test::zip_bytes({{"index.html", "<p>" + marker + "</p>"}, {"app.js", marker}});
}

class WebuiUpdate : public ::testing::Test {
 protected:
  // This runs before each test, so every check asks the fake service unless a test changes the
  // address.
  void SetUp() override { s.state->inner.lock()->settings.server_url = service.url(); }

  void offer(const std::string& version, const std::string& archive,
             std::optional<std::string> sha = {}) {
    test::offer_bundle(service, version, archive, std::move(sha));
  }

  std::size_t archive_requests() const {
    return std::ranges::count_if(service.requests(),
                                 [](const auto& r) { return r.path == "/bundle.zip"; });
  }

  // Everything below the data folder's "webui", sorted.
  std::vector<std::string> webui_listing() const {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overload lets a missing "webui" folder yield an empty list instead of
    // throwing.
    for (const auto& e : fs::recursive_directory_iterator(s.dir.path() / "webui", ec))
      out.push_back(fs::relative(e.path(), s.dir.path() / "webui").generic_string());
    std::ranges::sort(out);
    return out;
  }

  // This helper uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test when
  // it fails.
  void install_060() {
    offer("0.6.0", bundle("old"));
    ASSERT_EQ(check_update(*s.state), true);
  }

  test::FakeService service;
  test::CommandState s;
};

TEST_F(WebuiUpdate, AnnouncementsThatOfferNothingAnswerFalseWithoutADownload) {
  const char* replies[] = {"{}",
                           R"({"version":null})",
                           R"({"version":6})",
                           "[1]",
                           R"({"version":"0.5.0","url":"http://127.0.0.1:1/x"})",
                           R"({"version":"0.4.9"})",
                           R"({"version":"0.5.0.9"})"};
  for (const char* reply : replies) {
    service.on("webui/version", test::FakeReply::json(reply));
    auto r = check_update(*s.state);
    ASSERT_TRUE(r) << reply << ": " << r.error();
    EXPECT_FALSE(*r) << reply;
  }
  EXPECT_EQ(archive_requests(), 0u);
  // Checks that offer nothing create no "webui" folder.
  EXPECT_FALSE(fs::exists(s.dir.path() / "webui"));
}

TEST_F(WebuiUpdate, EachFailureLeavesTheInstalledBundleAlone) {
  ASSERT_NO_FATAL_FAILURE(install_060());
  const auto before = webui_listing();
  const std::string good = bundle("new");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;  // a prefix of the error
  };
  // Each case replaces the handlers set by the case before it, and errors are matched by prefix.
  // "0.1.0" with a bad size still fails, so the announcement is validated before the version is
  // compared. A version containing "/", "#" or a space fails with "no_version". An empty digest or
  // one with a trailing space fails the comparison, while an uppercase digest passes (see
  // ANewerBundleReplacesTheOldOne).
  const std::vector<Case> cases = {
      {"service error", [&] { service.on("webui/version", test::FakeReply::error(503, "down")); },
       "down"},
      {"size of the wrong type",
       [&] {
         service.on("webui/version", test::FakeReply::json(R"({"version":"0.1.0","size":"12"})"));
       },
       "invalid type: string \"12\""},
      {"fractional size",
       [&] {
         service.on("webui/version", test::FakeReply::json(R"({"version":"0.7.0","size":1.5})"));
       },
       "invalid type"},
      {"no url",
       [&] { service.on("webui/version", test::FakeReply::json(R"({"version":"0.7.0"})")); },
       "no_url"},
      {"slash in the version", [&] { offer("0.7.0/x", good); }, "no_version"},
      {"hash in the version", [&] { offer("0.7.0#x", good); }, "no_version"},
      {"space in the version", [&] { offer("0.7.0 x", good); }, "no_version"},
      {"insecure archive address",
       [&] {
         // A plain-http address to a non-loopback host is refused before any download is made.
         service.on("webui/version",
                    test::FakeReply::json(
                        R"({"version":"0.7.0","sha256":"00","url":"http://example.com/b.zip"})"));
       },
       "webui_insecure_url"},
      {"download fails",
       [&] {
         offer("0.7.0", good);
         service.on_path("/bundle.zip", test::FakeReply::error(404, "gone"));
       },
       "http_404"},
      {"digest absent", [&] { offer("0.7.0", good, ""); }, "webui_checksum_mismatch"},
      {"digest with a space", [&] { offer("0.7.0", good, sha256_hex(good) + " "); },
       "webui_checksum_mismatch"},
      {"wrong digest", [&] { offer("0.7.0", good, sha256_hex("other")); },
       "webui_checksum_mismatch"},
      {"not an archive", [&] { offer("0.7.0", "garbage, not a zip archive at all"); }, "zip: "},
      {"no index.html",
       [&] {
         offer("0.7.0", test::zip_bytes({{"app.js", "x"}}));
       },
       "webui_no_index"},
      {"only folders",
       [&] {
         // An archive holding only folders has no index.html, just like one holding only app.js.
         offer("0.7.0", test::zip_bytes({{"a/", ""}, {"b/", ""}}));
       },
       "webui_no_index"},
      {"zip-slip bomb",
       [&] {
         // index.html is 64 MiB plus one byte. The size refusal wins, and the escaping entry must
         // not have been written either.
         offer("0.7.0", test::zip_bytes({{"../../escaped.html", "x"},
                                         {"index.html", std::string((64 << 20) + 1, 'z')}}));
       },
       "webui_bundle_too_large"},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto r = check_update(*s.state);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.what << ": " << r.error();
    // After every refusal the record still names 0.6.0 and the listing has not changed.
    EXPECT_EQ(read_webui_pointer(s.dir.path())->version, "0.6.0") << c.what;
    EXPECT_EQ(webui_listing(), before) << c.what;
    EXPECT_FALSE(fs::exists(s.dir.path() / "escaped.html")) << c.what;
  }
  // The installed bundle is still served.
  auto page = handle_protocol_request(s.dir.path(), s.dir.path() / "docs" / "0",
                                      "webui/0.6.0/app.js", std::nullopt, service.url());
  // The old bundle is still served after all the failed attempts.
  EXPECT_EQ(page.status, 200);
}

// A failed install leaves the folder as it found it: without a "webui" folder when there was
// none, without a bundle that no record names, and with the folder it swapped out back in place.
TEST_F(WebuiUpdate, AFailedInstallLeavesNothingBehind) {
  offer("0.6.0", "garbage, not a zip archive at all");
  auto r = check_update(*s.state);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("zip: ")) << r.error();
  // A failed first install also removes the "webui" folder it created.
  EXPECT_FALSE(fs::exists(s.dir.path() / "webui"));

  // The record cannot be written: the new bundle goes again.
  fs::create_directories(s.dir.path() / "webui/webui.json.tmp");
  // Here the archive is valid, but the folder in the temporary record's place makes the record
  // write fail with the system's "Is a directory" message.
  offer("0.6.0", bundle("new"));
  r = check_update(*s.state);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Is a directory"), std::string::npos) << r.error();
  // No 0.6.0 folder remains without a record that names it; only the lock file and the blocking
  // folder are left.
  EXPECT_EQ(webui_listing(), (std::vector<std::string>{".lock", "webui.json.tmp"}));
  fs::remove(s.dir.path() / "webui/webui.json.tmp");

  // The same version recorded for another service is swapped out and must come back.
  ASSERT_NO_FATAL_FAILURE(install_060());
  // The record now names another service. The same version from this service therefore installs
  // anew, and the existing 0.6.0 folder is set aside for the attempt.
  ASSERT_TRUE(write_webui_pointer(webui_pointer_path(s.dir.path()),
                                  {"0.6.0", "", "https://elsewhere.test"}));
  const auto before = webui_listing();
  fs::create_directories(s.dir.path() / "webui/webui.json.tmp");
  offer("0.6.0", bundle("new"));
  ASSERT_FALSE(check_update(*s.state));
  fs::remove(s.dir.path() / "webui/webui.json.tmp");
  EXPECT_EQ(webui_listing(), before);
  // After the failure, the set-aside folder is back in place with its old content, and the record
  // is unchanged.
  EXPECT_EQ(s.dir.read("webui/0.6.0/app.js"), "old");
  EXPECT_EQ(read_webui_pointer(s.dir.path())->origin, "https://elsewhere.test");
}

TEST_F(WebuiUpdate, AnInsecureServiceIsNeverAsked) {
  // The host begins like a loopback address but is a domain name, so http to it is refused and no
  // request is sent.
  s.state->inner.lock()->settings.server_url =
      "http://127.0.0.2.example.com:" + std::to_string(service.port());
  auto r = check_update(*s.state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "webui_insecure_url");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(WebuiUpdate, ANewerBundleReplacesTheOldOne) {
  ASSERT_NO_FATAL_FAILURE(install_060());
  // A successful install leaves a ".lock" file next to the record and the version folder.
  EXPECT_EQ(webui_listing(), (std::vector<std::string>{".lock", "0.6.0", "0.6.0/app.js",
                                                       "0.6.0/index.html", "webui.json"}));
  const std::string archive = bundle("new");
  std::string upper = sha256_hex(archive);
  std::ranges::transform(upper, upper.begin(), ::toupper);
  // The digest is offered in uppercase hex. It is accepted, and the record keeps it exactly as
  // offered.
  offer("0.7.0", archive, upper);
  // A leftover folder of an earlier failed attempt is swapped out, not merged.
  s.dir.write("webui/0.7.0/stale.js", "old attempt");
  // The stale.js written just before this call is missing from the listing afterwards, which shows
  // that the leftover folder was replaced and not merged.
  ASSERT_EQ(check_update(*s.state), true);
  // The recorded origin is offering_origin of the service address, not the full URL.
  EXPECT_EQ(read_webui_pointer(s.dir.path()),
            (WebUiPointer{"0.7.0", upper, offering_origin(service.url())}));
  EXPECT_EQ(webui_listing(), (std::vector<std::string>{".lock", "0.7.0", "0.7.0/app.js",
                                                       "0.7.0/index.html", "webui.json"}));
  EXPECT_EQ(s.dir.read("webui/0.7.0/app.js"), "new");
}

TEST_F(WebuiUpdate, TheCommandAnswersTheRecordedVersion) {
  service.on("webui/version", test::FakeReply::json(R"({"version":"0.5.0"})"));
  auto reply = s.call("webui_check_update");
  ASSERT_TRUE(reply) << reply.error();
  // When nothing installs, the answer carries 0.5.0. An install answers with the new version, and
  // a service error passes its message through as the command's error.
  EXPECT_EQ(*reply, R"({"updated":false,"version":"0.5.0"})");
  offer("0.6.0", bundle("a"));
  reply = s.call("webui_check_update");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, R"({"updated":true,"version":"0.6.0"})");
  service.on("webui/version", test::FakeReply::error(500, "boom"));
  reply = s.call("webui_check_update");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "boom");
}

TEST_F(WebuiUpdate, ChecksAtOnceShareOneDownloadAndOneRecord) {
  const std::string archive = bundle("once");
  offer("0.6.0", archive);
  test::FakeReply slow;
  slow.body = archive;
  slow.content_type = "application/zip";
  // The 300 ms delay keeps the three checks overlapping while the download is in progress.
  slow.delay = 300ms;
  service.on_path("/bundle.zip", slow);
  std::vector<Result<bool>> results(3, false);
  std::vector<std::thread> checks;
  for (std::size_t i = 0; i < results.size(); ++i)
    checks.emplace_back([&, i] { results[i] = check_update(*s.state); });
  for (auto& t : checks) t.join();
  for (const auto& r : results) EXPECT_EQ(r, Result<bool>(true));
  // All three checks report true, but the archive was fetched only once and a single record was
  // written.
  EXPECT_EQ(archive_requests(), 1u);
  EXPECT_EQ(read_webui_pointer(s.dir.path())->version, "0.6.0");
}

TEST_F(WebuiUpdate, SchemeRequestsDuringAnInstallSeeTheOldOrTheNewBundle) {
  ASSERT_NO_FATAL_FAILURE(install_060());
  offer("0.7.0", bundle("new"));
  std::atomic<bool> done{false};
  std::atomic<int> answers{0};
  std::thread reader([&] {
    // Reads the old version's path again and again while 0.7.0 installs. Every read must succeed,
    // and its content must be one of the two markers.
    while (!done) {
      auto r = handle_protocol_request(s.dir.path(), s.dir.path() / "docs" / "0",
                                       "webui/0.6.0/app.js", std::nullopt, service.url());
      ASSERT_EQ(r.status, 200);
      std::string body(8, '\0');
      auto got = read_slice(*r.file, body.data(), body.size());
      ASSERT_TRUE(got);
      // read_slice returns how many bytes it read, so the buffer is cut down to that count before
      // it is compared.
      body.resize(*got);
      EXPECT_TRUE(body == "old" || body == "new") << body;
      ++answers;
    }
  });
  auto r = check_update(*s.state);
  done = true;
  reader.join();
  EXPECT_EQ(r, Result<bool>(true));
  // The reader must have finished at least one read, so the check did overlap with the install.
  EXPECT_GT(answers.load(), 0);
}

// A bundle's pages get every command: it serves only the service that offered it, and one from
// another service, however high its version, does not stand in the way of the new service's.
TEST_F(WebuiUpdate, ABundleServesOnlyTheServiceThatOfferedIt) {
  offer("999999.0.0", bundle("first"));
  ASSERT_EQ(check_update(*s.state), true);
  const auto served = [&](const std::string& version) {
    return handle_protocol_request(s.dir.path(), s.dir.path() / "docs" / "0",
                                   "webui/" + version + "/app.js", std::nullopt,
                                   s.state->settings().server_url)
        .status;
  };
  EXPECT_EQ(served("999999.0.0"), 200);

  test::FakeService second;
  // The record's origin is the first service, so after the switch its bundle gets 404 and boot
  // info has no webuiBase.
  s.state->inner.lock()->settings.server_url = second.url();
  EXPECT_EQ(installed_webui_dir(s.dir.path(), second.url()), std::nullopt);
  EXPECT_EQ(served("999999.0.0"), 404);
  EXPECT_EQ(parse_json_strict(*s.call("get_boot_info"))->at("webuiBase"), nullptr);

  // Nothing offered yet: the embedded front end, at the program's version.
  second.on("webui/version", test::FakeReply::json(R"({"version":"0.4.0"})"));
  // The second service offers 0.4.0, which is not newer than 0.5.0. The answer reports 0.5.0, not
  // the first service's 999999.0.0.
  EXPECT_EQ(*s.call("webui_check_update"), R"({"updated":false,"version":"0.5.0"})");

  const std::string archive = bundle("second");
  test::offer_bundle(second, "0.6.0", archive);
  // 0.6.0 installs although it is lower than the recorded 999999.0.0, because that record belongs
  // to another service. Its folder is removed.
  ASSERT_EQ(check_update(*s.state), true);
  EXPECT_EQ(read_webui_pointer(s.dir.path()),
            (WebUiPointer{"0.6.0", sha256_hex(archive), offering_origin(second.url())}));
  EXPECT_EQ(served("0.6.0"), 200);
  EXPECT_EQ(s.dir.read("webui/0.6.0/app.js"), "second");
  EXPECT_FALSE(fs::exists(s.dir.path() / "webui" / "999999.0.0"));

  // Back on the first service, the second one's bundle is not used either.
  s.state->inner.lock()->settings.server_url = service.url();
  // Back on the first service, the record's origin is the second service, so 0.6.0 gets 404.
  EXPECT_EQ(served("0.6.0"), 404);
}

TEST(WebuiUpdateUrl, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example/b.zip", true},
      {"HTTPS://updates.example/b.zip", true},
      {"http://127.0.0.1:8080/b.zip", true},
      {"http://127.1.2.3/b.zip", true},
      {"http://localhost/b.zip", true},
      {"http://[::1]:9/b.zip", true},
      {"http://example.com/b.zip", false},
      {"http://127.0.0.1.example.com/b.zip", false},
      {"http://10.0.0.1/b.zip", false},
      {"ftp://127.0.0.1/b.zip", false},
      {"file:///tmp/b.zip", false},
      {"b.zip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_update_url_allowed(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace zelt
