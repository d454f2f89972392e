/*
 * Exercises the library routes: multipart uploads and JSON edits of documents and categories, as
 * seen by their owner and by another account. Further tests cover the extension filter, storage on
 * disk as docs/<id>.<ext>, the size limit and the repair of text that is not UTF-8. They also
 * cover which ids are accepted in routes and how JSON bodies are bounded and checked.
 */
#include "harness.hpp"

namespace devsvc::test {
namespace {

// Sends multipart directly, since Running::call only posts string bodies; the format header is not
// read.
Reply upload(Running& svc, const std::string& token, httplib::MultipartFormDataItems items) {
  httplib::Client client(svc.url());
  auto r = client.Post("/api/index.php?r=docs", {{"Authorization", "Bearer " + token}}, items);
  if (!r) return {};
  return {r->status, r->body, ""};
}

// Title and author are fixed; the category part is added only when given, and the file part comes
// last.
httplib::MultipartFormDataItems form(const std::string& filename, const std::string& content,
                                     const std::string& category_id = "") {
  httplib::MultipartFormDataItems items = {{"title", "Title", "", ""},
                                           {"author", "Author", "", ""}};
  if (!category_id.empty()) items.push_back({"category_id", category_id, "", ""});
  items.push_back({"file", content, filename, "application/octet-stream"});
  return items;
}

TEST(DevServiceLibrary, DocumentsAndCategoriesRoundTrip) {
  TempFolder dir;
  Running svc(dir.path(), auto_confirm());
  const std::string token = svc.sign_up("l@example.org");

  // The name is trimmed before it is stored and answered.
  Reply r = svc.post_json("categories", {{"name", "  Books "}}, token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json_body(), (json{{"id", 1}, {"name", "Books"}}));
  EXPECT_EQ(svc.post_json("categories", {{"name", "Other"}}, token).json_body()["id"], 2);

  // The extension is stored lower-cased; the size is the byte count of the content, 4 + 5 = 9.
  r = upload(svc, token, form("l1765650000123456700fcc6.EPUB", "PK\x03\x04 book", "1"));
  ASSERT_EQ(r.status, 200) << r.body;
  json doc = r.json_body()["doc"];
  EXPECT_EQ(doc["id"], 1);
  EXPECT_EQ(doc["category_id"], 1);
  EXPECT_EQ(doc["category_name"], "Books");
  EXPECT_EQ(doc["title"], "Title");
  EXPECT_EQ(doc["author"], "Author");
  EXPECT_EQ(doc["ext"], "epub");
  EXPECT_EQ(doc["size"], 9);
  EXPECT_TRUE(doc["created_at"].is_string());
  // The list and the single document answer the same object, category name included.
  EXPECT_EQ(svc.call("GET", "docs", token).json_body(), (json{{"docs", {doc}}}));
  EXPECT_EQ(svc.call("GET", "docs/1", token).json_body(), (json{{"doc", doc}}));
  EXPECT_EQ(svc.call("GET", "docs/1/file", token).body, "PK\x03\x04 book");

  // Fields missing from the PUT body keep their values.
  r = svc.call("PUT", "docs/1", token, R"({"title":"New title"})");
  EXPECT_EQ(r.json_body()["doc"]["title"], "New title");
  r = svc.call("PUT", "docs/1", token, R"({"category_id":2})");
  EXPECT_EQ(r.json_body()["doc"]["category_name"], "Other");
  // Moving a document to an unknown category answers 404.
  EXPECT_EQ(svc.call("PUT", "docs/1", token, R"({"category_id":99})").status, 404);
  EXPECT_EQ(svc.call("PUT", "docs/1", token, R"({"title":" "})").json_body()["error"], "bad_name");

  r = svc.call("PUT", "categories/2", token, R"({"name":"Renamed"})");
  EXPECT_EQ(r.json_body(), (json{{"id", 2}, {"name", "Renamed"}}));
  EXPECT_EQ(svc.call("PUT", "categories/2", token, R"({"name":"\t"})").json_body()["error"],
            "bad_name");
  // Deleting a category keeps its documents and sets their category to null.
  EXPECT_EQ(svc.call("DELETE", "categories/2", token).json_body(), (json{{"ok", true}}));
  doc = svc.call("GET", "docs/1", token).json_body()["doc"];
  EXPECT_TRUE(doc["category_id"].is_null());
  EXPECT_TRUE(doc["category_name"].is_null());
  EXPECT_EQ(svc.call("GET", "categories", token).json_body(),
            (json{{"categories", {{{"id", 1}, {"name", "Books"}}}}}));

  // Another account sees none of it.
  const std::string other = svc.sign_up("o@example.org");
  // Another account's ids answer 404, the same as ids that do not exist.
  EXPECT_EQ(svc.call("GET", "docs/1", other).status, 404);
  EXPECT_EQ(svc.call("DELETE", "categories/1", other).status, 404);
  EXPECT_EQ(svc.call("GET", "docs", other).json_body(), (json{{"docs", json::array()}}));

  EXPECT_EQ(svc.call("DELETE", "docs/1", token).json_body(), (json{{"ok", true}}));
  EXPECT_EQ(svc.call("GET", "docs/1", token).json_body()["error"], "not_found");
  EXPECT_EQ(svc.call("GET", "docs/1/file", token).status, 404);
  // Deleting a document also removes its file from the docs folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "docs" / "1.epub"));
}

TEST(DevServiceLibrary, UploadsAreStoredByIdAndKnownExtensionOnly) {
  TempFolder dir;
  Options options = auto_confirm();
  // Uploads of more than 1000 bytes are refused.
  options.max_file_size = 1000;
  Running svc(dir.path(), options);
  const std::string token = svc.sign_up("u@example.org");

  // Each is refused with bad_ext: unknown extension, none, a double one ending in exe, a trailing
  // slash, a space, an empty name.
  for (const char* name : {"setup.exe", "noext", "a.pdf.exe", "../../x.pdf/", "x.p df", ""}) {
    const Reply r = upload(svc, token, form(name, "bytes"));
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.json_body()["error"], "bad_ext") << name;
  }
  // The name the client gave is not used on disk: only the id and the extension.
  Reply r = upload(svc, token, form("../../evil.pdf", "%PDF"));
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "docs" / "1.pdf"));
  // A category that is not the user's leaves the document without one.
  r = upload(svc, token, form("a.txt", "text", "7"));
  EXPECT_TRUE(r.json_body()["doc"]["category_id"].is_null());

  // Form text that is not UTF-8 is kept with the broken bytes replaced.
  r = upload(
      svc, token,
      {{"title", "a\xff\xc3", "", ""}, {"author", "\xd0\x90", "", ""}, {"file", "x", "a.md", ""}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json_body()["doc"]["title"], "a\uFFFD\uFFFD");
  EXPECT_EQ(r.json_body()["doc"]["author"], "\u0410");
  // The pdf, the txt and the md documents; refused uploads added none.
  EXPECT_EQ(svc.call("GET", "docs", token).json_body()["docs"].size(), 3u);

  // One byte over the limit of 1000 answers 413.
  r = upload(svc, token, form("big.txt", std::string(1001, 'x')));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.json_body()["error"], "too_large");
  EXPECT_EQ(upload(svc, token, {{"title", "t", "", ""}}).json_body()["error"], "no_file");
}

TEST(DevServiceLibrary, IdsThatAreNotPositiveDecimalsAreNotFound) {
  TempFolder dir;
  Running svc(dir.path(), auto_confirm());
  const std::string token = svc.sign_up("i@example.org");
  ASSERT_EQ(upload(svc, token, form("a.txt", "text")).status, 200);
  // Zero, negative, signed, trailing text, a space, past 64-bit range, an encoded slash, extra or
  // wrong segments, and an empty id.
  for (const char* route : {"docs/0", "docs/-1", "docs/+1", "docs/1x", "docs/ 1",
                            "docs/99999999999999999999", "docs/..%2F1", "docs/1/file/x",
                            "docs/1/other", "docs/", "categories/0", "categories/abc"}) {
    for (const char* method : {"GET", "DELETE"}) {
      const Reply r = svc.call(method, route, token);
      EXPECT_EQ(r.status, 404) << method << " " << route;
      EXPECT_EQ(r.json_body()["error"], "not_found") << method << " " << route;
    }
  }
  // A leading zero is still a positive decimal; this also shows that none of the DELETE calls
  // above removed document 1.
  EXPECT_EQ(svc.call("GET", "docs/01", token).status, 200);
}

TEST(DevServiceLibrary, JsonBodiesAreBoundedAndChecked) {
  TempFolder dir;
  Running svc(dir.path(), auto_confirm());
  const std::string token = svc.sign_up("b@example.org");
  // A body of over two mebibytes is refused on each route before the route reads it.
  const std::string big = R"({"name":")" + std::string(2 * 1024 * 1024, 'a') + R"("})";
  for (const char* route : {"categories", "auth/login", "tts"}) {
    const Reply r = svc.call("POST", route, token, big);
    EXPECT_EQ(r.status, 413) << route;
    EXPECT_EQ(r.json_body()["error"], "too_large") << route;
  }
  // Empty, an array, truncated, and a bare string: a body that is not a JSON object answers
  // bad_json.
  for (const char* body : {"", "[1]", "{", "\"name\""}) {
    EXPECT_EQ(svc.call("POST", "categories", token, body).json_body()["error"], "bad_json") << body;
  }
}

}  // namespace
}  // namespace devsvc::test
