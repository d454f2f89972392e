// The library and the cloud library against the stand-in service, through the dispatcher: each
// change mirrored to the service is read back from it, and a document goes up, comes back down
// and is saved byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/api.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"
#include "support/command_state.hpp"
#include "support/dev_service.hpp"
#include "util/json.hpp"
#include "util/utf.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

// UTF-16 units of the text before the first occurrence of `what`.
std::size_t count_utf16_before(const std::string& text, const std::string& what) {
  return count_utf16_units(std::string_view(text).substr(0, text.find(what)));
}

class CloudRoundTrip : public ::testing::Test {
 protected:
  // One service for the suite (it takes a while to stop): an account per test keeps them apart.
  static void SetUpTestSuite() { service_ = new test::DevService({"--auto-confirm"}); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(service_->base_url().empty());
    state().inner.lock()->settings.server_url = service_->base_url();
    static int accounts = 0;
    const std::string email = "reader" + std::to_string(++accounts) + "@example.org";
    auto signed_up =
        api_request(state(), HttpMethod::Post, "auth/register", std::nullopt,
                    Json{{"email", email}, {"name", "Reader"}, {"password", "long enough"}});
    ASSERT_TRUE(signed_up) << signed_up.error();
    token_ = signed_up->at("token");
    switch_user_library(state(), token_, signed_up->at("user"));
  }

  AppState& state() { return *s_.state; }
  Json ok(const std::string& name, const Json& args = Json::object()) {
    auto r = s_.call(name, args.dump());
    EXPECT_TRUE(r) << name << " " << args.dump() << ": " << r.error();
    return r ? *parse_json_strict(*r) : Json();
  }
  // The service's own record of a cloud document, or its error.
  Result<Json> cloud_record(std::int64_t id) {
    return api_request(state(), HttpMethod::Get, "docs/" + std::to_string(id), token_);
  }

  static inline test::DevService* service_ = nullptr;
  test::CommandState s_;
  std::string token_;
};

TEST_F(CloudRoundTrip, MirroredChangesReachTheService) {
  const fs::path source = s_.dir.write("in/notes.txt", "Заметки\n\nПервая мысль[12] и вторая.\n");
  auto settings = state().settings();
  settings.skip.footnotes = false;
  state().inner.lock()->settings = settings;
  Json meta = ok("import_doc", Json{{"path", source}, {"categoryId", nullptr}, {"upload", true}});
  const std::string id = meta["id"];
  ASSERT_TRUE(meta["remoteId"].is_number()) << meta.dump();
  const std::int64_t remote = meta["remoteId"];

  // The stand-in's rule set has a visible cut rule for footnote marks.
  ok("artifacts_sync");
  const std::string stored = test::TempDir::read_file(doc_content_path(state(), id));
  Json first = ok("get_doc", Json{{"docId", id}});
  EXPECT_TRUE(first["meta"]["lastOpenedAt"].is_null());
  bool marked = false;
  for (const Json& chunk : first["chunks"]) {
    const std::string text = chunk["text"];
    if (text.find("[12]") == std::string::npos) continue;
    EXPECT_EQ(
        chunk["omitted"].back(),
        (Json{{"at", count_utf16_before(text, "[12]")}, {"len", 4}, {"s", ""}, {"kind", "cut"}}));
    marked = true;
  }
  EXPECT_TRUE(marked) << first.dump();
  EXPECT_EQ(test::TempDir::read_file(doc_content_path(state(), id)), stored);
  const Json listed = ok("list_docs")[0]["lastOpenedAt"];
  EXPECT_TRUE(listed.is_string());
  EXPECT_EQ(ok("get_doc", Json{{"docId", id}})["meta"]["lastOpenedAt"], listed);

  ok("rename_doc", Json{{"docId", id}, {"title", "  Новое имя "}});
  EXPECT_EQ(cloud_record(remote)->at("doc").at("title"), "Новое имя");
  auto category =
      api_request(state(), HttpMethod::Post, "categories", token_, Json{{"name", "Books"}});
  ASSERT_TRUE(category) << category.error();
  const std::int64_t category_id = category->at("id");
  ok("set_doc_category", Json{{"docId", id}, {"categoryId", std::to_string(category_id)}});
  EXPECT_EQ(cloud_record(remote)->at("doc").at("category_id"), category_id);
  ok("set_doc_category", Json{{"docId", id}, {"categoryId", nullptr}});  // not sent
  EXPECT_EQ(cloud_record(remote)->at("doc").at("category_id"), category_id);

  ok("delete_doc", Json{{"docId", id}, {"alsoRemote", true}});
  auto gone = cloud_record(remote);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "not_found");
}

// An empty document too: its record says 0 bytes, and an empty body is then the whole file.
TEST_F(CloudRoundTrip, ADocumentGoesUpComesBackAndIsSavedByteForByte) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* title;
  };
  const Case cases[] = {
      {"book", "Глава первая\n\nТекст книги, строка за строкой.\r\nКонец.\n", "Глава первая"},
      {"empty", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = s_.dir.write(std::string("in/") + c.name + ".txt", c.bytes);
    Json meta =
        ok("import_doc", Json{{"path", source}, {"categoryId", nullptr}, {"upload", false}});
    const std::string id = meta["id"];
    meta = ok("upload_doc", Json{{"docId", id}});
    const std::int64_t remote = meta["remoteId"];

    Json record = nullptr;
    for (const Json& d : ok("list_cloud_docs")) {
      if (d["id"] == remote) record = d;
    }
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["ext"], "txt");
    EXPECT_EQ(record["size"], c.bytes.size());

    ok("delete_doc", Json{{"docId", id}, {"alsoRemote", false}});
    Json back = ok("download_cloud_doc", Json{{"remoteId", remote}, {"categoryId", nullptr}});
    EXPECT_EQ(back["id"], "r" + std::to_string(remote));
    EXPECT_EQ(back["remoteId"], remote);
    EXPECT_EQ(back["title"], c.title);
    EXPECT_EQ(
        test::TempDir::read_file(doc_original_path(state(), back["id"].get<std::string>(), "txt")),
        c.bytes);
    EXPECT_EQ(ok("download_cloud_doc", Json{{"remoteId", remote}}), back);  // linked: no copy

    const fs::path target = s_.dir.write(std::string("saved/") + c.name + ".txt", "old");
    EXPECT_EQ(ok("download_original_file", Json{{"remoteId", remote}, {"path", target}}),
              Json(true));
    EXPECT_EQ(test::TempDir::read_file(target), c.bytes);

    auto unknown = s_.call("download_original_file",
                           Json{{"remoteId", remote + 100}, {"path", target}}.dump());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "not_found");  // from the record, read first for the file's size
    EXPECT_EQ(test::TempDir::read_file(target), c.bytes);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(s_.dir.path() / "saved"), {}), 2);
}

}  // namespace
}  // namespace zelt
