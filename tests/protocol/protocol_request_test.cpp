/*
 * Drives handle_protocol_request against files in a temporary folder and checks each response's
 * status, its ordered header list and its body. A response holds its bytes either in body or in an
 * open file slice, which body_of drains through read_slice in small chunks. The tests cover audio
 * served whole and by range, documents forced to inert types, links and special files that must
 * not lead outside the folder, and the short 404 answer. They also cover the web bundle found
 * through its pointer file, a sparse 5 GiB file, and a file truncated while it is being served.
 */
#include "protocol/protocol_request.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "protocol/page_policy.hpp"
#include "support/temp_dir.hpp"
#include "webui/webui_pointer.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Byte i is i*7 mod 251, so the pattern repeats only every 251 bytes. A slice read from a wrongly
// shifted offset therefore compares unequal, unless the shift is a multiple of 251.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251);
  return s;
}

// Returns the in-memory body when no file is attached. Otherwise it reads until read_slice returns
// 0, and on an error it records a test failure and stops with what it has so far.
std::string body_of(ProtocolResponse& r) {
  if (!r.file) return r.body;
  std::string out;
  char buf[300];  // small, so a slice takes several reads
  while (true) {
    auto got = read_slice(*r.file, buf, sizeof buf);
    EXPECT_TRUE(got.has_value()) << got.error();
    if (!got || *got == 0) break;
    out.append(buf, *got);
  }
  return out;
}

// Returns the first value with exactly this name, compared case-sensitively. A missing header
// gives an empty string, so it looks the same as a header whose value is empty.
std::string header(const ProtocolResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

class ProtocolRequest : public ::testing::Test {
 protected:
  ProtocolResponse get(std::string_view path, std::optional<std::string_view> range = {}) {
    // The root is the temp folder and the document folder is docs/7 beneath it, so the doc/ route
    // reaches only files under docs/7.
    return handle_protocol_request(dir.path(), dir.path() / "docs" / "7", path, range, server_url);
  }
  test::TempDir dir;
  std::string server_url = "https://service.test/";
};

TEST_F(ProtocolRequest, AudioWholeAndByRangeWithHeadersInOrder) {
  const std::string bytes = pattern(1000);
  dir.write("audio/k.ogg", bytes);
  auto whole = get("/audio/k.ogg");
  EXPECT_EQ(whole.status, 200);
  // The headers are compared as an ordered vector, so this pins their order too. A 200 answer
  // still advertises Accept-Ranges.
  EXPECT_EQ(whole.headers, (Headers{{"Access-Control-Allow-Origin", "zelt-app://localhost"},
                                    {"Content-Type", "audio/ogg"},
                                    {"Content-Length", "1000"},
                                    {"Accept-Ranges", "bytes"},
                                    {"Cache-Control", "no-cache"},
                                    {"Content-Security-Policy", "sandbox"},
                                    {"X-Content-Type-Options", "nosniff"}}));
  EXPECT_EQ(body_of(whole), bytes);

  auto part = get("audio/k.ogg", "bytes=100-199");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(header(part, "Content-Length"), "100");
  EXPECT_EQ(header(part, "Content-Range"), "bytes 100-199/1000");
  EXPECT_EQ(body_of(part), bytes.substr(100, 100));

  // A reversed range is not refused with 416; the answer falls back to 200 with every byte of the
  // file.
  auto bad = get("audio/k.ogg", "bytes=500-100");
  EXPECT_EQ(bad.status, 200);
  EXPECT_EQ(body_of(bad), bytes);
}

TEST_F(ProtocolRequest, AnEmptyFileIsServedEmpty) {
  dir.write("audio/e.mp3", "");
  // For an empty file any range resolves to the whole, empty file, so the status is 200 and not
  // 206.
  auto r = get("audio/e.mp3", "bytes=0-");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Length"), "0");
  EXPECT_EQ(body_of(r), "");
}

TEST_F(ProtocolRequest, DocumentsAreServedAsInertData) {
  dir.write("docs/7/l1.html", "<script>alert(1)</script>");
  dir.write("docs/7/l1.json", "{}");
  dir.write("docs/8/l2.txt", "another account");
  auto page = get("doc/l1.html");
  EXPECT_EQ(page.status, 200);
  // HTML under doc/ is labelled text/plain and sandboxed, so the script in it is shown as text and
  // never run.
  EXPECT_EQ(header(page, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header(page, "Content-Security-Policy"), "sandbox");
  EXPECT_EQ(header(get("doc/l1.json"), "Content-Type"), "application/json; charset=utf-8");
  // l2.txt exists only under docs/8, outside the document folder given to the handler, so it is
  // not found.
  EXPECT_EQ(get("doc/l2.txt").status, 404);
}

TEST_F(ProtocolRequest, LinksAreFollowedOnlyWhileTheyStayBeneathTheFolder) {
  dir.write("audio/real.ogg", "inside");
  dir.write("secret.ogg", "outside");
  fs::create_directories(dir.path() / "audio" / "sub");
  fs::create_symlink("real.ogg", dir.path() / "audio" / "near.ogg");
  fs::create_symlink("../real.ogg", dir.path() / "audio" / "sub" / "up.ogg");
  fs::create_symlink("../secret.ogg", dir.path() / "audio" / "out.ogg");
  fs::create_symlink(dir.path() / "secret.ogg", dir.path() / "audio" / "abs.ogg");
  fs::create_symlink("/etc", dir.path() / "audio" / "etc");
  // mkfifo returns 0 on success. The named pipe is a special file with an audio name, and the
  // cases below expect a 404 for it.
  ASSERT_EQ(::mkfifo((dir.path() / "audio" / "fifo.ogg").c_str(), 0600), 0);
  struct Case {
    const char* path;
    int status;
  };
  // Links that resolve inside audio/ are served, whether they sit next to the target or go up from
  // a subfolder. Links leading to the parent folder, to an absolute path or to /etc are refused,
  // as are the pipe, a folder and a missing file.
  const Case cases[] = {
      {"audio/near.ogg", 200}, {"audio/sub/up.ogg", 200},   {"audio/out.ogg", 404},
      {"audio/abs.ogg", 404},  {"audio/etc/hostname", 404}, {"audio/fifo.ogg", 404},
      {"audio/sub", 404},      {"audio/missing.ogg", 404},
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(body_of(r), "inside") << c.path;
    }
  }
}

TEST_F(ProtocolRequest, NotFoundIsAShortText) {
  // %2f is an encoded slash. The encoded ../ gets the same short 404 text as a missing file, with
  // no file attached.
  auto r = get("audio/..%2fsecret.ogg");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "not found");
  EXPECT_FALSE(r.file.has_value());
  EXPECT_EQ(header(r, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header(r, "Content-Length"), "9");
}

TEST_F(ProtocolRequest, TheInstalledBundleServesEveryVersionPath) {
  // Until the bundle and its pointer file exist, neither a version path nor the start page
  // resolves.
  EXPECT_EQ(get("webui/0.6.0/index.html").status, 404);
  EXPECT_EQ(get("index.html").status, 404);
  dir.write("webui/0.6.0/index.html", "<script>boot()</script><script src=app.js></script>");
  dir.write("webui/0.6.0/app.js", "main()");
  // The pointer names 0.6.0. From then on, paths under other version folders are served from that
  // bundle, so webui/0.5.9/app.js returns the 0.6.0 file.
  write_webui_pointer(webui_pointer_path(dir.path()), {"0.6.0", "", "https://service.test"});

  auto page = get("webui/0.6.0/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
  // Bundle pages carry no Access-Control-Allow-Origin header, unlike the audio answers. Their
  // policy is derived by page_policy_for from the page's own markup.
  EXPECT_EQ(header(page, "Access-Control-Allow-Origin"), "");
  EXPECT_EQ(header(page, "Content-Security-Policy"),
            page_policy_for("<script>boot()</script><script src=app.js></script>"));
  EXPECT_EQ(body_of(page), "<script>boot()</script><script src=app.js></script>");
  auto other = get("webui/0.5.9/app.js");
  EXPECT_EQ(header(other, "Content-Type"), "application/javascript; charset=utf-8");
  EXPECT_EQ(body_of(other), "main()");
  // The bare start page now resolves through the bundle. A version folder named without a file is
  // still 404.
  EXPECT_EQ(get("index.html").status, 200);
  EXPECT_EQ(get("webui/0.6.0").status, 404);
}

TEST_F(ProtocolRequest, ASparseFiveGibibyteFileByRange) {
  const fs::path big = dir.path() / "audio" / "big.ogg";
  fs::create_directories(big.parent_path());
  { std::ofstream(big.string()).put('x'); }
  const std::uint64_t size = 5ull << 30;
  fs::resize_file(big, size);
  // A suffix of 10 on 5368709120 bytes gives first 5368709110 and last 5368709119, both beyond 32
  // bits.
  auto r = get("audio/big.ogg", "bytes=-10");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(header(r, "Content-Range"), "bytes " + std::to_string(size - 10) + "-" +
                                            std::to_string(size - 1) + "/" + std::to_string(size));
  EXPECT_EQ(body_of(r), std::string(10, '\0'));
}

TEST_F(ProtocolRequest, AFileThatShrinksWhileServedFailsTheRead) {
  dir.write("audio/s.ogg", pattern(1000));
  auto r = get("audio/s.ogg");
  ASSERT_TRUE(r.file.has_value());
  // The slice was opened for 1000 bytes and the file is then cut to 400.
  fs::resize_file(dir.path() / "audio" / "s.ogg", 400);
  char buf[1000];
  auto first = read_slice(*r.file, buf, sizeof buf);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 400u);
  // The first read returns the 400 bytes that remain. The next read meets end of file short of the
  // promised length and reports an error instead of 0.
  EXPECT_FALSE(read_slice(*r.file, buf, sizeof buf).has_value());
}

TEST(ProtocolRange, OnlyPrintableRangeValuesAreUsed) {
  // A tab inside the value is accepted. A trailing newline, or a two-byte UTF-8 character, makes
  // usable_range_header yield nothing, so the header is ignored.
  EXPECT_TRUE(usable_range_header("bytes=0-\t1").has_value());
  EXPECT_FALSE(usable_range_header("bytes=0-1\n").has_value());
  EXPECT_FALSE(usable_range_header("bytes=\xc2\xa0"
                                   "0-1")
                   .has_value());
}

TEST(PagePolicy, OnlyTheDocumentsOwnInlineScriptsAreHashed) {
  // A page with no inline script, including one whose script only has a src, gets kPagePolicy
  // unchanged.
  EXPECT_EQ(page_policy_for("<p>no scripts</p>"), kPagePolicy);
  EXPECT_EQ(page_policy_for("<script src=\"app.js\"></script>"), kPagePolicy);
  // The SHA-256 of "x()" in base64; the module script has a source and needs no hash.
  const std::string policy =
      page_policy_for("<SCRIPT>x()</script><script type=module src=a.js></script>");
  // The opening tag is matched whatever its letter case, since <SCRIPT> is hashed.
  EXPECT_NE(
      policy.find(
          "script-src 'self' 'sha256-D6IGS8VMvCoyaR/l0h9tERrBTATY01CoPS7l6xDv0kI=' zelt-app:"),
      std::string::npos)
      << policy;
}

}  // namespace
}  // namespace zelt
