/*
 * Tests the webui.json record under the data folder's "webui" folder and the folder lookup built
 * on it. read_webui_pointer parses the record strictly. write_webui_pointer writes it through a
 * temporary sibling file. installed_webui_dir gives webui/<version> only when three things hold:
 * the version is a plain name, the folder has an index.html file, and the recorded origin matches
 * the current server address.
 */
#include "webui/webui_pointer.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

TEST(WebuiPointer, ReadsTheRecordOrNone) {
  using P = std::optional<WebUiPointer>;
  struct Case {
    std::string text;
    P want;
  };
  // Missing keys read as empty strings, and unknown keys are ignored whatever they hold. Each of
  // these gives no record: a known key with a non-string value, a repeated key, text after the
  // object, a top level that is not an object, empty text, a leading byte-order mark, or invalid
  // UTF-8 inside a string. White space around the object is allowed.
  const Case cases[] = {
      {R"({"version":"0.6.0","sha256":"ab12"})", WebUiPointer{"0.6.0", "ab12", ""}},
      {R"({"version":"0.6.0"})", WebUiPointer{"0.6.0", "", ""}},
      {" {} \n", WebUiPointer{"", "", ""}},
      {R"({"sha256":"x","extra":[null,{"a":1}],"version":"1"})", WebUiPointer{"1", "x", ""}},
      {R"({"version":"1","sha256":"x","origin":"http://127.0.0.1:8787"})",
       WebUiPointer{"1", "x", "http://127.0.0.1:8787"}},
      {R"({"version":"1","origin":7})", std::nullopt},
      {R"({"version":6})", std::nullopt},
      {R"({"version":null})", std::nullopt},
      {R"({"sha256":false})", std::nullopt},
      {R"({"version":"1","version":"2"})", std::nullopt},
      {R"({"version":"1"} {})", std::nullopt},
      {R"("0.6.0")", std::nullopt},
      {"7", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBB\xBF{\"version\":\"1\"}", std::nullopt},
      {"{\"version\":\"\xC3\x28\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    dir.write("webui/webui.json", c.text);
    EXPECT_EQ(read_webui_pointer(dir.path()), c.want) << c.text;
  }
  test::TempDir empty;
  // With no record file there is no record, and therefore no installed folder.
  EXPECT_EQ(read_webui_pointer(empty.path()), std::nullopt);
  EXPECT_EQ(installed_webui_dir(empty.path(), "https://svc.test"), std::nullopt);
}

TEST(WebuiPointer, WritesFiveLinesAndCreatesTheFolder) {
  test::TempDir dir;
  // The test never creates "webui", so the writer makes the folder itself.
  write_webui_pointer(webui_pointer_path(dir.path()), {"0.6.0", "ab12", "https://svc.test"});
  EXPECT_EQ(dir.read("webui/webui.json"),
            "{\n  \"version\": \"0.6.0\",\n  \"sha256\": \"ab12\",\n  \"origin\": "
            "\"https://svc.test\"\n}");
  EXPECT_EQ(read_webui_pointer(dir.path()), (WebUiPointer{"0.6.0", "ab12", "https://svc.test"}));
  // A successful write leaves no temporary file beside the record.
  EXPECT_FALSE(fs::exists(dir.path() / "webui" / "webui.json.tmp"));
}

TEST(WebuiPointer, FailedWriteKeepsTheEarlierRecord) {
  test::TempDir dir;
  write_webui_pointer(webui_pointer_path(dir.path()), {"0.6.0", "a", ""});
  // A folder where the temporary file should go: the write cannot happen.
  fs::create_directories(dir.path() / "webui" / "webui.json.tmp" / "x");
  // The blocking folder makes this second write fail. The read afterwards shows that the earlier
  // record is still intact and readable.
  write_webui_pointer(webui_pointer_path(dir.path()), {"0.7.0", "b", ""});
  EXPECT_EQ(read_webui_pointer(dir.path()), (WebUiPointer{"0.6.0", "a", ""}));
}

TEST(WebuiPointer, InstalledDirNeedsAPlainNameAndAnIndexFile) {
  struct Case {
    std::string version;
    bool index_is_file;
    bool want;
  };
  // Empty, ".", "..", names with either slash, and drive-like names are refused. "%", "#", "?",
  // space and non-ASCII bytes are refused as well. An index.html that is a folder does not count.
  const Case cases[] = {
      {"0.6.0", true, true},
      {"0.6.0", false, false},
      {"", true, false},
      {".", true, false},
      {"..", true, false},
      {"a\\b", true, false},
      {"c:x", true, false},
      {"a/b", true, false},
      // Only letters, digits and ".-_+": anything else would misread in the page's address.
      {"1.0-rc_1+b", true, true},
      {"0.6#x", true, false},
      {"0.6?x", true, false},
      {"0.6 x", true, false},
      {"0.6%2e", true, false},
      {"0.6\xc3\xa9", true, false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    write_webui_pointer(webui_pointer_path(dir.path()), {c.version, "", "https://svc.test"});
    fs::path index = dir.path() / "webui" / c.version / "index.html";
    if (c.index_is_file)
      dir.write("webui/" + c.version + "/index.html", "<html></html>");
    else
      fs::create_directories(index);
    auto got = installed_webui_dir(dir.path(), "https://svc.test/");
    EXPECT_EQ(got.has_value(), c.want) << c.version;
    if (got) {
      EXPECT_EQ(*got, dir.path() / "webui" / c.version);
    }
  }
}

// The bundle serves the service whose address offered it; an older record names none.
TEST(WebuiPointer, InstalledDirOnlyForTheOfferingService) {
  struct Case {
    const char* origin;      // recorded
    const char* server_url;  // in the settings now
    bool want;
  };
  // Scheme and host match without regard to case, and path, query and fragment are ignored. The
  // port and the scheme must be equal. A longer host or a user-info prefix does not match. An
  // empty recorded origin never matches.
  const Case cases[] = {
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787", true},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787/", true},
      {"http://127.0.0.1:8787", "HTTP://127.0.0.1:8787/base?x#y", true},
      {"https://svc.test", "https://SVC.test/api", true},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8788", false},
      {"http://127.0.0.1:8787", "https://127.0.0.1:8787", false},
      {"https://svc.test", "https://svc.test.evil.example", false},
      {"https://svc.test", "https://svc.test@evil.example", false},
      {"https://svc.test", "", false},
      {"", "https://svc.test", false},  // an older record
      {"", "", false},
      {"", "not a url", false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    write_webui_pointer(webui_pointer_path(dir.path()), {"0.6.0", "", c.origin});
    dir.write("webui/0.6.0/index.html", "<html></html>");
    EXPECT_EQ(installed_webui_dir(dir.path(), c.server_url).has_value(), c.want)
        << c.origin << " / " << c.server_url;
  }
  // The scheme and host are lowercased, an explicit :443 is kept, and the path and query are
  // dropped. An address with no host or no scheme gives an empty origin.
  EXPECT_EQ(offering_origin("HTTPS://Svc.Test:443/api/index.php?r=me"), "https://svc.test:443");
  EXPECT_EQ(offering_origin("https://"), "");
  EXPECT_EQ(offering_origin("svc.test"), "");
}

}  // namespace
}  // namespace zelt
