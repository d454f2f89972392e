/*
 * Tests http_status_description and api_download_original, which fetches a document's original
 * from the "docs/<id>/file" route into a target path. Scripted replies, RawServers that cut
 * transfers short and unwritable targets show that only a whole 2xx body replaces the target.
 * Every failure keeps the old content and leaves no extra file in the folder. Together, the byte
 * cap and the record size decide what counts as whole.
 */
#include "api/cloud_docs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/raw_server.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

// The class comes from the status's hundreds digit and the reason from the standard table. A code
// without a standard reason, such as 599, gets "<unknown status code>".
TEST(HttpStatusDescription, NamesTheClassAndTheStandardReason) {
  EXPECT_EQ(http_status_description(404), "HTTP status client error (404 Not Found)");
  EXPECT_EQ(http_status_description(413), "HTTP status client error (413 Payload Too Large)");
  EXPECT_EQ(http_status_description(502), "HTTP status server error (502 Bad Gateway)");
  EXPECT_EQ(http_status_description(599), "HTTP status server error (599 <unknown status code>)");
}

// Only files of this test's folder, named as given.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator order is unspecified, so the names are sorted to make the comparison
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

// The file route's replies: only a 2xx is the file; whatever fails leaves the target as it was
// and no temporary file beside it.
TEST(DownloadOriginal, OnlyAWholeSuccessReplacesTheTarget) {
  test::FakeService service;
  test::FakeReply file = test::FakeReply::json("%PDF-1.4 bytes", 200);
  file.content_type = "application/pdf";
  service.on("docs/1/file", file);
  service.on("docs/2/file", test::FakeReply::json("", 204));
  test::FakeReply moved = test::FakeReply::json("", 301);
  moved.headers = {{"Location", service.url() + "/elsewhere/file.bin"}};
  service.on("docs/3/file", moved);
  service.on_path("/elsewhere/file.bin", test::FakeReply::json("moved bytes"));
  service.on("docs/4/file", test::FakeReply::json("", 304));
  service.on("docs/5/file", test::FakeReply::json("<html>missing</html>", 404));
  service.on("docs/6/file", test::FakeReply::error(500, "boom"));
  service.on("docs/7/file", test::FakeReply::json("", 302));  // no Location: not followed
  // The 2000 bytes exceed the 1000-byte cap passed in the loop below, which gives
  // "file_too_large".
  service.on("docs/8/file", test::FakeReply::json(std::string(2000, 'x')));

  test::CommandState s;
  s.state->inner.lock()->settings.server_url = service.url();
  const fs::path target = s.dir.write("out/book.pdf", "the user's old file");
  struct Case {
    std::int64_t id;
    const char* error;  // nullptr: success
    const char* content;
  };
  // Failures run first, so each one is checked against the user's untouched file. Then 1 and 3
  // write, and 2 runs against what 3 left. A 301 with a Location is followed. A 304, and a 302
  // with no Location, become "http_" codes, while 404 and 500 get the full description. Unscripted
  // id 9 gets the fake service's 404.
  const Case cases[] = {
      {4, "http_304", nullptr},
      {5, "HTTP status client error (404 Not Found)", nullptr},
      {6, "HTTP status server error (500 Internal Server Error)", nullptr},
      {7, "http_302", nullptr},
      {8, "file_too_large", nullptr},
      {9, "HTTP status client error (404 Not Found)", nullptr},  // unscripted: 404
      {1, nullptr, "%PDF-1.4 bytes"},
      {3, nullptr, "moved bytes"},
      {2, "download_incomplete", nullptr},  // empty, and no record says the file is
  };
  for (const auto& c : cases) {
    const std::string before = test::TempDir::read_file(target);
    auto got = api_download_original(*s.state, "s3cr3t", c.id, std::nullopt, target, 0600, 1000);
    if (c.error != nullptr) {
      ASSERT_FALSE(got) << c.id;
      EXPECT_EQ(got.error(), c.error);
      EXPECT_EQ(test::TempDir::read_file(target), before) << c.id;
    } else {
      ASSERT_TRUE(got) << c.id << ": " << got.error();
      EXPECT_EQ(test::TempDir::read_file(target), c.content);
    }
    // After every case the folder holds only the target, so no temporary file survives either
    // success or failure.
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"book.pdf"}) << c.id;
  }
  // As with api_request, the token goes both in the query and in the Bearer header.
  auto seen = service.requests_for("docs/1/file").back();
  EXPECT_EQ(seen.authorization, "Bearer s3cr3t");
  EXPECT_EQ(seen.token, "s3cr3t");
}

TEST(DownloadOriginal, BrokenTransfersAndUnwritableTargets) {
  test::CommandState s;
  const fs::path target = s.dir.write("out/book.txt", "old");

  // The reply is cut after 11 of 50 bytes. Here that is a transport error, where api_request reads
  // the same cut as an empty body.
  test::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly a part", false);
  s.state->inner.lock()->settings.server_url = cut.url("");
  auto got = api_download_original(*s.state, "s3cr3t", 1, std::nullopt, target, 0600);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "error sending request");

  s.state->inner.lock()->settings.server_url =
      "http://127.0.0.1:" + std::to_string(test::closed_port());
  got = api_download_original(*s.state, "s3cr3t", 1, std::nullopt, target, 0600);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "error sending request");
  EXPECT_EQ(test::TempDir::read_file(target), "old");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"book.txt"});

  test::FakeService service;
  service.on("docs/1/file", test::FakeReply::json("new"));
  s.state->inner.lock()->settings.server_url = service.url();
  // A missing parent folder fails with the system's message, and it is not created.
  got = api_download_original(*s.state, "t", 1, std::nullopt, s.dir.path() / "missing" / "x.txt",
                              0600);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "No such file or directory");
  fs::create_directories(s.dir.path() / "out" / "folder" / "inside");
  got =
      api_download_original(*s.state, "t", 1, std::nullopt, s.dir.path() / "out" / "folder", 0600);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(s.dir.path() / "out" / "folder" / "inside"));
  // Only the test's own folder appears beside the target, so the refused writes left no temporary
  // files.
  EXPECT_EQ(names_in(target.parent_path()), (std::vector<std::string>{"book.txt", "folder"}));
}

// The body must be as long as the record says, 0 included, and without a record size never
// empty: a reply cut without a length, a portal's page or a longer file is refused and the
// target kept; an empty original whose record says so is whole.
TEST(DownloadOriginal, ABodyOfAnotherLengthThanTheRecordIsRefused) {
  const std::string pdf = "%PDF-1.4 whole";
  test::FakeService service;
  service.on("docs/1/file", test::FakeReply::json(pdf));
  service.on("docs/2/file", test::FakeReply::json(pdf.substr(0, 5)));
  service.on("docs/3/file", test::FakeReply::json(pdf + " and more"));
  service.on("docs/4/file", test::FakeReply::json(""));
  test::FakeReply portal = test::FakeReply::json("<!DOCTYPE html><p>Sign in</p>");
  portal.content_type = "text/html";
  service.on("docs/5/file", portal);
  test::RawServer cut("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n%PDF-1", false);
  test::RawServer empty_close("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false);

  test::CommandState s;
  const fs::path target = s.dir.write("out/book.pdf", "the user's old file");
  const auto whole_size = static_cast<std::int64_t>(pdf.size());
  struct Case {
    std::string server;
    std::int64_t id;
    std::optional<std::int64_t> record_size;
    const char* content;  // nullptr: refused
  };
  // The body is 14 bytes. It reads when the size matches, when there is no size, or when the size
  // is -1. A size of 0 refuses it. The 5-byte and the longer body are refused against 14. An empty
  // body reads only when the size is 0. The 29-byte sign-in page is refused by length. The
  // close-delimited 6-byte cut is refused, and the close-delimited empty body reads at size 0.
  const Case cases[] = {
      {service.url(), 1, whole_size, pdf.c_str()},
      {service.url(), 1, std::nullopt, pdf.c_str()},  // no size in the record: any non-empty body
      {service.url(), 1, -1, pdf.c_str()},
      {service.url(), 1, 0, nullptr},
      {service.url(), 2, whole_size, nullptr},
      {service.url(), 3, whole_size, nullptr},
      {service.url(), 4, whole_size, nullptr},
      {service.url(), 4, std::nullopt, nullptr},
      {service.url(), 4, 0, ""},
      {service.url(), 5, whole_size, nullptr},
      {service.url(), 5, 0, nullptr},
      {cut.url(""), 1, whole_size, nullptr},
      {empty_close.url(""), 1, 0, ""},
      {empty_close.url(""), 1, whole_size, nullptr},
  };
  for (const auto& c : cases) {
    // Ids repeat across cases, so the trace names both id and record size in each failure.
    SCOPED_TRACE(std::to_string(c.id) + " with record size " +
                 (c.record_size ? std::to_string(*c.record_size) : "none"));
    s.state->inner.lock()->settings.server_url = c.server;
    const std::string before = test::TempDir::read_file(target);
    auto got = api_download_original(*s.state, "t", c.id, c.record_size, target, 0600);
    if (c.content != nullptr) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(test::TempDir::read_file(target), c.content);
    } else {
      ASSERT_FALSE(got);
      // Every length mismatch gives the same "download_incomplete", whether too short, too long or
      // empty.
      EXPECT_EQ(got.error(), "download_incomplete");
      EXPECT_EQ(test::TempDir::read_file(target), before);
    }
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"book.pdf"});
  }
}

}  // namespace
}  // namespace zelt
