#include "commands/cloud.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "api/doc_upload.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"
#include "state/library_names.hpp"
#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/hang_limit.hpp"
#include "support/held_open.hpp"
#include "support/library_files.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* kText = "Plain words of a small book.\n";

class CloudTest : public ::testing::Test {
 public:
  CloudTest() { state().inner.lock()->settings.server_url = service_.url(); }

  AppState& state() { return *s_.state; }
  void sign_in(std::uint64_t user = 7) {
    switch_user_library(state(), "s3cr3t", Json{{"id", user}});
  }
  // A local document with its stored original.
  DocMeta add(std::string id, std::string ext = "txt", std::string bytes = kText) {
    DocMeta d;
    d.id = std::move(id);
    d.title = "Title";
    d.ext = std::move(ext);
    fs::create_directories(state().docs_dir());
    std::ofstream(doc_original_path(state(), d.id, d.ext), std::ios::binary) << bytes;
    state().inner.lock()->index.docs.push_back(d);
    return d;
  }
  Json ok(const std::string& name, const Json& args) {
    auto r = s_.call(name, args.dump());
    EXPECT_TRUE(r) << name << " " << args.dump() << ": " << r.error();
    return r ? *parse_json_strict(*r) : Json();
  }
  std::string error(const std::string& name, const Json& args) {
    auto r = s_.call(name, args.dump());
    EXPECT_FALSE(r) << name << " " << args.dump() << " answered " << *r;
    const std::string e = r ? "" : r.error();
    EXPECT_EQ(e.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(e.find("127.0.0.1"), std::string::npos);
    return e;
  }
  // The record and the file of a cloud document.
  void cloud_doc(std::int64_t id, const std::string& record, const std::string& bytes,
                 std::chrono::milliseconds delay = 0ms) {
    service_.on("GET", "docs/" + std::to_string(id),
                test::FakeReply::json(R"({"doc":)" + record + "}"));
    test::FakeReply file = test::FakeReply::json(bytes);
    file.content_type = "application/octet-stream";
    file.delay = delay;
    service_.on("docs/" + std::to_string(id) + "/file", file);
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    if (!fs::exists(state().docs_dir())) return names;
    for (const auto& e : fs::directory_iterator(state().docs_dir()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::FakeService service_;
  test::CommandState s_;
};

TEST(UploadContentType, ByTheLastExtensionLowerCased) {
  const std::pair<const char*, const char*> cases[] = {
      {"l1.PDF", "application/pdf"},
      {"l1.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"l1.Md", "text/plain"},
      {"l1.tar.epub", "application/epub+zip"},
      {"l1.log", "application/octet-stream"},
      {"l1.xhtml", "application/octet-stream"},
      {"l1.", "application/octet-stream"},
      {"html", "text/html"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(upload_content_type(name), type) << name;
}

TEST_F(CloudTest, UploadSendsTheFormAndLinksTheDocument) {
  sign_in();
  service_.on("POST", "docs", test::FakeReply::json(R"({"doc":{"id":17,"title":"x"}})"));
  struct Case {
    std::optional<std::string> category;
    std::optional<std::string> part;
  };
  const Case cases[] = {{std::nullopt, std::nullopt},
                        {"c17650000000000000001a2b", std::nullopt},
                        {"42", "42"},
                        {"+0042", "42"},
                        {"-5", "-5"},
                        {"", std::nullopt}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "l" + std::to_string(++n);
    add(id, "PDF", "%PDF bytes");
    state().inner.lock()->index.docs.back().category_id = c.category;
    state().inner.lock()->index.docs.back().title = "";
    Json meta = ok("upload_doc", Json{{"docId", id}});
    EXPECT_EQ(meta["remoteId"], 17);
    EXPECT_EQ(state().find_doc_meta(id)->remote_id, 17);

    auto seen = service_.requests().back();
    EXPECT_EQ(seen.authorization, "Bearer s3cr3t");
    EXPECT_EQ(seen.token, "s3cr3t");
    std::vector<std::string> names;
    for (const auto& p : seen.parts) names.push_back(p.name);
    std::vector<std::string> want = {"author", "file", "title"};  // as the stand-in sorts them
    if (c.part) want.insert(want.begin() + 1, "category_id");
    EXPECT_EQ(names, want) << c.category.value_or("null");
    for (const auto& p : seen.parts) {
      if (p.name == "title" || p.name == "author") {
        EXPECT_EQ(p.content, "");
      } else if (p.name == "category_id") {
        EXPECT_EQ(p.content, *c.part);
      } else {
        EXPECT_EQ(p.filename, id + ".PDF");
        EXPECT_EQ(p.content_type, "application/pdf");
        EXPECT_EQ(p.content, "%PDF bytes");
      }
    }
  }
  // A linked document is answered as it is, with no request, even signed out.
  service_.clear_requests();
  switch_user_library(state(), std::nullopt, nullptr);
  DocMeta linked = add("r9");
  state().inner.lock()->index.docs.back().remote_id = 9;
  EXPECT_EQ(ok("upload_doc", Json{{"docId", "r9"}})["remoteId"], 9);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(CloudTest, UploadFailuresLeaveTheDocumentUnlinked) {
  add("l1");
  EXPECT_EQ(error("upload_doc", Json{{"docId", "nope"}}), "not_found");
  EXPECT_EQ(error("upload_doc", Json{{"docId", "l1"}}), "not_logged_in");
  sign_in(0);  // the same library, now with a token
  struct Case {
    test::FakeReply reply;
    const char* error;
  };
  const Case cases[] = {
      {test::FakeReply::error(401, "unauthorized"), "unauthorized"},
      {test::FakeReply::json("", 500), "http_500"},
      {test::FakeReply::json(R"({"ok":true})"), "missing field `doc` at line 1 column 11"},
      {test::FakeReply::json(R"({"doc":{"title":"x"}})"), "missing field `id`"},
      {test::FakeReply::json(""), "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    service_.on("POST", "docs", c.reply);
    EXPECT_EQ(error("upload_doc", Json{{"docId", "l1"}}), c.error);
    EXPECT_EQ(state().find_doc_meta("l1")->remote_id, std::nullopt);
  }
  // The stored original is read before anything is sent.
  service_.clear_requests();
  fs::remove(doc_original_path(state(), "l1", "txt"));
  EXPECT_EQ(error("upload_doc", Json{{"docId", "l1"}}), "No such file or directory");
  // An original over the limit (a sparse file) is refused unread.
  std::ofstream(doc_original_path(state(), "l1", "txt")).close();
  fs::resize_file(doc_original_path(state(), "l1", "txt"), (std::uint64_t{1} << 30) + 1);
  EXPECT_EQ(error("upload_doc", Json{{"docId", "l1"}}), "file_too_large");
  EXPECT_TRUE(service_.requests().empty());
}

// The service's answer to an upload, held until the test lets it go: what the user does
// meanwhile happens while the upload waits for its reply.
class HeldUpload {
 public:
  HeldUpload(test::FakeService& service, std::int64_t remote_id) : service_(service) {
    service.on("POST", "docs", [this, remote_id](const test::FakeRequest&) {
      std::call_once(arrival_, [this] { arrived_.set_value(); });
      released_.wait();
      return test::FakeReply::json(R"({"doc":{"id":)" + std::to_string(remote_id) + "}}");
    });
  }
  ~HeldUpload() {
    release();
    service_.on("POST", "docs", test::FakeReply::error(500, "no_upload_scripted"));
  }
  HeldUpload(const HeldUpload&) = delete;
  HeldUpload& operator=(const HeldUpload&) = delete;

  // Whether the upload reached the service, before kHangLimit.
  bool arrived() {
    return arrived_.get_future().wait_for(test::kHangLimit) == std::future_status::ready;
  }
  void release() {
    std::call_once(release_, [this] { release_promise_.set_value(); });
  }

 private:
  test::FakeService& service_;
  std::once_flag arrival_, release_;
  std::promise<void> arrived_, release_promise_;
  std::shared_future<void> released_ = release_promise_.get_future().share();
};

std::vector<test::FakeRequest> requests_with(const test::FakeService& service,
                                             const std::string& method, const std::string& route) {
  std::vector<test::FakeRequest> out;
  for (auto& r : service.requests())
    if (r.method == method && r.route == route) out.push_back(std::move(r));
  return out;
}

// What an upload held at the service came to.
struct HeldOutcome {
  Reply reply;
  std::string id;                 // the document's
  std::string library_meanwhile;  // the library current while the reply was held
};

// Uploads a new document of the current library (added to it, or imported with upload when
// `by_import`) while the service holds the reply as `remote`; `meanwhile` runs during the hold,
// given the document's id. `title`, when given, is the added document's, or the name of the
// imported file, which titles it.
HeldOutcome upload_held(CloudTest& t, std::int64_t remote, bool by_import,
                        const std::function<void(const std::string& id)>& meanwhile,
                        const std::string& title = "") {
  HeldOutcome out;
  out.id = by_import ? "" : "l" + std::to_string(remote);
  if (!by_import) {
    t.add(out.id);
    if (!title.empty()) t.state().inner.lock()->index.docs.back().title = title;
  }
  EXPECT_TRUE(t.state().save());
  const std::string source =
      t.s_.dir.write("sources/" + (title.empty() ? "book" : title) + ".txt", kText).string();
  HeldUpload held(t.service_, remote);
  auto upload = std::async(std::launch::async, [&t, id = out.id, source] {
    return id.empty()
               ? t.s_.call("import_doc",
                           Json{{"path", source}, {"categoryId", nullptr}, {"upload", true}}.dump())
               : t.s_.call("upload_doc", Json{{"docId", id}}.dump());
  });
  EXPECT_TRUE(held.arrived());
  if (by_import) out.id = t.state().inner.lock()->index.docs.back().id;
  meanwhile(out.id);
  out.library_meanwhile = t.state().current_library();
  held.release();
  out.reply = upload.get();
  return out;
}

// An upload that ends after its account left: the copy is linked in the library the upload
// began in, once, and nowhere else; back in that account the document is linked and a second
// upload sends nothing.
TEST_F(CloudTest, AnUploadThatEndsAfterASwitchIsLinkedInItsOwnLibraryOnce) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::uint64_t user_after;  // signed in while the reply comes; 0 for nobody
    bool by_import = false;
  };
  const Case cases[] = {
      {"sign-out", [&] { switch_user_library(state(), std::nullopt, nullptr); }, 0},
      {"sign-out during an import's upload",
       [&] { switch_user_library(state(), std::nullopt, nullptr); }, 0, true},
      {"another account", [&] { sign_in(8); }, 8},
      {"the same user id on another server",
       [&] {
         // A change of server ends the session first.
         state().inner.lock()->settings.server_url = "http://other.test";
         switch_user_library(state(), std::nullopt, nullptr);
         sign_in(7);
       },
       7},
      {"away and back",
       [&] {
         sign_in(8);
         switch_user_library(state(), "again", Json{{"id", 7}});
       },
       7},
  };
  std::int64_t remote = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++remote;
    state().inner.lock()->settings.server_url = service_.url();
    sign_in(7);
    const std::string first_index = test::index_file(state(), 7);
    service_.clear_requests();
    const HeldOutcome held =
        upload_held(*this, remote, c.by_import, [&](const std::string&) { c.meanwhile(); });
    const std::string& id = held.id;
    const Reply& reply = held.reply;
    // The library current meanwhile got nothing.
    if (held.library_meanwhile != library_name(server_tag(service_.url()), 7)) {
      for (const DocMeta& d : state().inner.lock()->index.docs)
        EXPECT_NE(d.remote_id, remote) << d.id;
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*parse_json_strict(*reply))["remoteId"], remote);
    auto stored = read_index(s_.dir.read(first_index));
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::ranges::count_if(stored->docs,
                                    [&](const DocMeta& d) { return d.remote_id == remote; }),
              1);
    // The index the link replaced stays beside it as the previous copy, whichever library was
    // current: a damaged index is rebuilt from it.
    auto previous = read_index(s_.dir.read(previous_index_path(fs::path(first_index)).string()));
    ASSERT_TRUE(previous);
    EXPECT_EQ(std::ranges::count_if(previous->docs,
                                    [&](const DocMeta& d) { return d.id == id && !d.remote_id; }),
              1);
    EXPECT_TRUE(requests_with(service_, "DELETE", "docs/" + std::to_string(remote)).empty());
    EXPECT_EQ(state().user_id.load(), c.user_after);

    state().inner.lock()->settings.server_url = service_.url();
    sign_in(7);
    EXPECT_EQ(state().find_doc_meta(id)->remote_id, remote);
    EXPECT_EQ(ok("upload_doc", Json{{"docId", id}})["remoteId"], remote);
    EXPECT_EQ(requests_with(service_, "POST", "docs").size(), 1u);
  }
}

// A rename or a move made while the upload waited reaches the new copy; a document deleted
// meanwhile (also when its account was left after that) takes its copy with it. The same for
// an import that uploads.
TEST_F(CloudTest, WhatTheUserDoesDuringAnUploadReachesTheCopy) {
  struct Case {
    const char* what;
    std::function<void(const std::string& id)> meanwhile;
    const char* error;           // the upload's; null when it succeeds
    std::optional<Json> update;  // the body of the one PUT sent about the copy
    bool by_import = false;
  };
  const Case cases[] = {
      {"rename",
       [&](const std::string& id) {
         ok("rename_doc", Json{{"docId", id}, {"title", "Renamed"}});
       },
       nullptr, Json{{"title", "Renamed"}}},
      {"move to a category the service knows",
       [&](const std::string& id) {
         ok("set_doc_category", Json{{"docId", id}, {"categoryId", "42"}});
       },
       nullptr, Json{{"category_id", 42}}},
      {"move to a local category",
       [&](const std::string& id) {
         ok("set_doc_category", Json{{"docId", id}, {"categoryId", "c1"}});
       },
       nullptr, std::nullopt},
      {"delete",
       [&](const std::string& id) {
         ok("delete_doc", Json{{"docId", id}, {"alsoRemote", true}});
       },
       "not_found", std::nullopt},
      {"delete, then sign-out",
       [&](const std::string& id) {
         ok("delete_doc", Json{{"docId", id}, {"alsoRemote", false}});
         switch_user_library(state(), std::nullopt, nullptr);
       },
       "not_found", std::nullopt},
      {"delete during an import's upload",
       [&](const std::string& id) {
         ok("delete_doc", Json{{"docId", id}, {"alsoRemote", true}});
       },
       "not_found", std::nullopt, true},
      {"rename during an import's upload",
       [&](const std::string& id) {
         ok("rename_doc", Json{{"docId", id}, {"title", "Mine"}});
       },
       nullptr, Json{{"title", "Mine"}}, true},
  };
  std::int64_t remote = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++remote;
    sign_in(7);
    service_.clear_requests();
    const HeldOutcome held = upload_held(*this, remote, c.by_import, c.meanwhile);
    const std::string& id = held.id;
    const Reply& reply = held.reply;
    const std::string route = "docs/" + std::to_string(remote);
    const auto updates = requests_with(service_, "PUT", route);
    const auto deletes = requests_with(service_, "DELETE", route);
    if (c.error) {
      EXPECT_EQ(reply ? *reply : reply.error(), c.error);
      ASSERT_EQ(deletes.size(), 1u);
      EXPECT_EQ(deletes[0].authorization, "Bearer s3cr3t");
      EXPECT_TRUE(updates.empty());
      continue;
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*parse_json_strict(*reply))["remoteId"], remote);
    EXPECT_EQ(state().find_doc_meta(id)->remote_id, remote);
    EXPECT_TRUE(deletes.empty());
    ASSERT_EQ(updates.size(), c.update ? 1u : 0u);
    if (c.update) {
      EXPECT_EQ(*parse_json_strict(updates[0].body), *c.update);
    }
  }
}

// An import whose cloud copy cannot be linked (its index cannot be written: here a folder in the
// way of the writer's temporary file) has stored the document all the same: it answers that
// entry, unlinked, with the failure beside it, so that the import is not taken for failed and
// repeated; the copy is deleted, so that a later upload makes the only one. Its upload_doc twin
// stored nothing and answers the failure.
TEST_F(CloudTest, AnImportWhoseLinkCannotBeStoredAnswersTheDocumentItStored) {
  sign_in(7);
  const fs::path blocker = with_json_tmp_extension(s_.dir.path() / test::index_file(state(), 7));
  for (const bool by_import : {true, false}) {
    SCOPED_TRACE(by_import ? "import_doc" : "upload_doc");
    const std::int64_t remote = by_import ? 51 : 52;
    service_.clear_requests();
    const HeldOutcome held = upload_held(
        *this, remote, by_import, [&](const std::string&) { fs::create_directories(blocker); });
    fs::remove(blocker);
    EXPECT_EQ(requests_with(service_, "DELETE", "docs/" + std::to_string(remote)).size(), 1u);
    EXPECT_EQ(state().find_doc_meta(held.id)->remote_id, std::nullopt);
    if (!by_import) {
      ASSERT_FALSE(held.reply) << *held.reply;
      EXPECT_NE(held.reply.error().find("Is a directory"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(held.reply) << held.reply.error();
    const Json reply = *parse_json_strict(*held.reply);
    EXPECT_EQ(reply["id"], held.id);
    EXPECT_EQ(reply["remoteId"], nullptr);
    EXPECT_NE(reply.value("uploadError", "").find("Is a directory"), std::string::npos) << reply;
    auto stored = read_index(s_.dir.read(test::index_file(state(), 7)));
    ASSERT_TRUE(stored);
    ASSERT_NE(find_entry(*stored, held.id), nullptr);
    EXPECT_EQ(find_entry(*stored, held.id)->remote_id, std::nullopt);
  }
}

// Two uploads of one document at once (a double click): the one that ends first links its copy,
// the other deletes its own, so the cloud keeps one.
TEST_F(CloudTest, OverlappingUploadsLeaveOneCopy) {
  sign_in();
  add("l1");
  std::atomic<int> arrived = 0;
  std::promise<void> both;
  std::shared_future<void> released = both.get_future().share();
  service_.on("POST", "docs", [&](const test::FakeRequest&) {
    const int n = ++arrived;
    released.wait();
    return test::FakeReply::json(R"({"doc":{"id":)" + std::to_string(30 + n) + "}}");
  });
  std::vector<std::future<Reply>> uploads;
  for (int i = 0; i < 2; ++i)
    uploads.push_back(
        std::async(std::launch::async, [&] { return s_.call("upload_doc", R"({"docId":"l1"})"); }));
  const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
  while (arrived < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  both.set_value();
  std::set<std::int64_t> answered;
  for (auto& upload : uploads) {
    const Reply reply = upload.get();
    ASSERT_TRUE(reply) << reply.error();
    answered.insert((*parse_json_strict(*reply))["remoteId"].get<std::int64_t>());
  }
  const std::int64_t linked = *state().find_doc_meta("l1")->remote_id;
  EXPECT_EQ(answered, std::set<std::int64_t>{linked});
  std::vector<std::string> deleted;
  for (const auto& r : service_.requests())
    if (r.method == "DELETE") deleted.push_back(r.route);
  EXPECT_EQ(deleted, std::vector<std::string>{"docs/" + std::to_string(linked == 31 ? 32 : 31)});
}

// The library the upload began in cannot be read when its copy comes back: that index is not
// written (what it holds stays for its own repair), and the copy goes, so that no duplicate of
// a document that is not linked stays in the cloud.
TEST_F(CloudTest, AnUploadWhoseLibraryDoesNotReadLeavesNoCopy) {
  sign_in(7);
  add("l1");
  ASSERT_TRUE(state().save());
  const std::string first_index = test::index_file(state(), 7);
  Reply reply;
  {
    HeldUpload held(service_, 17);
    auto upload =
        std::async(std::launch::async, [&] { return s_.call("upload_doc", R"({"docId":"l1"})"); });
    ASSERT_TRUE(held.arrived());
    sign_in(8);
    s_.dir.write(first_index, R"({"docs":[{"id":"l1","ti)");
    held.release();
    reply = upload.get();
  }
  EXPECT_FALSE(reply);
  EXPECT_EQ(s_.dir.read(first_index), R"({"docs":[{"id":"l1","ti)");
  const auto deletes = requests_with(service_, "DELETE", "docs/17");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].authorization, "Bearer s3cr3t");
}

// A switch back to the upload's account that reads the account's index just before the link
// rewrites it: the switch reads it again instead of installing what it read (held with a file
// lease where the switch opens the index).
TEST_F(CloudTest, ASwitchThatReadTheIndexBeforeTheLinkKeepsTheLink) {
  sign_in(7);
  add("l1");
  ASSERT_TRUE(state().save());
  const fs::path first_index = s_.dir.path() / test::index_file(state(), 7);
  HeldUpload held(service_, 17);
  auto upload =
      std::async(std::launch::async, [&] { return s_.call("upload_doc", R"({"docId":"l1"})"); });
  ASSERT_TRUE(held.arrived());
  switch_user_library(state(), std::nullopt, nullptr);

  test::HeldOpen lease(first_index);
  if (!lease.leased) {
    held.release();
    (void)upload.get();
    GTEST_SKIP() << "no file lease: " << std::strerror(lease.error);
  }
  auto back = std::async(std::launch::async, [&] {
    switch_user_library(state(), "again", Json{{"id", 7}});
  });
  const bool switch_waits = lease.openers_waiting(1);
  EXPECT_TRUE(switch_waits) << "the switch did not read the index";
  held.release();
  // The link holds the state lock while it reads the same file.
  EXPECT_TRUE(switch_waits && lease.openers_waiting(2)) << "the link did not read the index";
  lease.release();
  back.get();
  const Reply reply = upload.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(state().current_library(), library_name(server_tag(service_.url()), 7));
  EXPECT_EQ(state().find_doc_meta("l1")->remote_id, 17);
  EXPECT_EQ(read_index(test::TempDir::read_file(first_index))->docs.at(0).remote_id, 17);
}

TEST_F(CloudTest, ListCloudDocsWritesEveryKey) {
  EXPECT_EQ(error("list_cloud_docs", Json::object()), "not_logged_in");
  sign_in();
  service_.on("GET", "docs", test::FakeReply::json(R"({"docs":[{"id":3,"title":"T"}]})"));
  EXPECT_EQ(s_.call("list_cloud_docs").value(),
            R"([{"id":3,"category_id":null,"category_name":null,"title":"T","author":"",)"
            R"("ext":"","size":0,"created_at":""}])");
  service_.on("GET", "docs", test::FakeReply::json(R"([[]])"));
  EXPECT_EQ(ok("list_cloud_docs", Json::object()), Json::array());
  service_.on("GET", "docs", test::FakeReply::json(R"({"items":[]})"));
  EXPECT_EQ(error("list_cloud_docs", Json::object()), "missing field `docs` at line 1 column 12");
  service_.on("GET", "docs", test::FakeReply::error(401, "unauthorized"));
  EXPECT_EQ(error("list_cloud_docs", Json::object()), "unauthorized");
}

std::vector<std::int64_t> listed_ids(CloudTest& t) {
  std::vector<std::int64_t> ids;
  for (const Json& d : t.ok("list_cloud_docs", Json::object())) ids.push_back(d["id"]);
  return ids;
}

std::string docs_reply(const std::vector<Json>& records) {
  Json docs = Json::array();
  for (const Json& r : records) docs.push_back(r);
  return Json{{"docs", docs}}.dump();
}

// An upload's copy, which the service lists before its reply comes, is neither listed nor
// brought in until that reply links it, also for a new session of the same account, whatever
// white space stands around its title (the service keeps it trimmed). Another document of the
// same format and size, or of the same title with another author, stays listed, and so does the
// same copy in another account's list. Afterwards a download of it answers the document the
// upload linked.
TEST_F(CloudTest, AnUploadsCopyIsOfferedNowhereUntilItsReplyComes) {
  struct Case {
    bool by_import;
    std::string title;   // the document's or the imported file's; empty for the default
    std::string listed;  // the copy's title as the service keeps it
  };
  const Case cases[] = {
      {false, "", " Title "},
      {true, "", "book"},
      {false, "Книга\u00a0", "Книга"},
      {true, "Книга\u00a0", "Книга"},
      {false, "Книга\u3000", "Книга"},
      {true, "Книга\u3000", "Книга"},
      {false, "\u2003Книга\u205f\u2028", "Книга"},
  };
  std::int64_t remote = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.by_import ? "import with upload: " : "upload: ") + c.title);
    sign_in(7);
    remote += 2;
    const HeldOutcome held = upload_held(
        *this, remote, c.by_import,
        [&](const std::string& id) {
          const DocMeta sent = *state().find_doc_meta(id);
          const auto size = static_cast<std::int64_t>(sent.size);
          // The copy as the service keeps it: the extension as it likes.
          const Json copy{{"id", remote},
                          {"title", c.listed},
                          {"author", sent.author},
                          {"ext", "TXT"},
                          {"size", size}};
          const Json other{{"id", 40},
                           {"title", "Other"},
                           {"author", sent.author},
                           {"ext", sent.ext},
                           {"size", size}};
          const Json by_another{{"id", 41},
                                {"title", c.listed},
                                {"author", "Someone"},
                                {"ext", sent.ext},
                                {"size", size}};
          service_.on("GET", "docs", test::FakeReply::json(docs_reply({copy, other, by_another})));
          cloud_doc(remote, copy.dump(), kText);
          EXPECT_EQ(listed_ids(*this), (std::vector<std::int64_t>{40, 41}));
          switch_user_library(state(), std::nullopt, nullptr);
          sign_in(7);
          EXPECT_EQ(listed_ids(*this), (std::vector<std::int64_t>{40, 41}));
          EXPECT_EQ(
              error("download_cloud_doc", Json{{"remoteId", remote}, {"categoryId", nullptr}}),
              "cloud_copy_busy");
          sign_in(8);
          EXPECT_EQ(listed_ids(*this), (std::vector<std::int64_t>{remote, 40, 41}));
          sign_in(7);
        },
        c.title);
    ASSERT_TRUE(held.reply) << held.reply.error();
    EXPECT_EQ(listed_ids(*this), (std::vector<std::int64_t>{remote, 40, 41}));
    EXPECT_EQ(ok("download_cloud_doc", Json{{"remoteId", remote}, {"categoryId", nullptr}})["id"],
              held.id);
    EXPECT_EQ(std::ranges::count_if(state().inner.lock()->index.docs,
                                    [&](const DocMeta& d) { return d.remote_id == remote; }),
              1);
  }
}

// A cloud copy whose delete waits on the service is neither listed nor brought in, also for a
// new session of the same account; once the service has failed the delete it is listed again.
TEST_F(CloudTest, ACopyBeingDeletedIsOfferedNowhereUntilTheServiceAnswers) {
  sign_in();
  add("l1");
  state().inner.lock()->index.docs.back().remote_id = 41;
  const Json copy{{"id", 41}, {"title", "Title"}, {"ext", "txt"}, {"size", std::strlen(kText)}};
  service_.on("GET", "docs",
              test::FakeReply::json(docs_reply({copy, Json{{"id", 42}, {"title", "Other"}}})));
  cloud_doc(41, copy.dump(), kText);
  std::promise<void> arrived, released;
  std::shared_future<void> gate = released.get_future().share();
  std::once_flag arrival, release;
  const auto let_go = [&] { std::call_once(release, [&] { released.set_value(); }); };
  service_.on("DELETE", "docs/41", [&](const test::FakeRequest&) {
    std::call_once(arrival, [&] { arrived.set_value(); });
    gate.wait();
    return test::FakeReply::error(503, "unavailable");
  });
  auto deleting = std::async(std::launch::async, [&] {
    return s_.call("delete_doc", R"({"docId":"l1","alsoRemote":true})");
  });
  struct LetGo {
    std::function<void()> go;
    ~LetGo() { go(); }
  } let_go_at_end{let_go};
  ASSERT_EQ(arrived.get_future().wait_for(test::kHangLimit), std::future_status::ready);
  EXPECT_EQ(listed_ids(*this), std::vector<std::int64_t>{42});
  switch_user_library(state(), std::nullopt, nullptr);
  sign_in();
  EXPECT_EQ(listed_ids(*this), std::vector<std::int64_t>{42});
  EXPECT_EQ(error("download_cloud_doc", Json{{"remoteId", 41}, {"categoryId", nullptr}}),
            "cloud_copy_busy");
  let_go();
  EXPECT_EQ(deleting.get().value_or("failed"), "true");
  EXPECT_EQ(listed_ids(*this), (std::vector<std::int64_t>{41, 42}));
}

TEST_F(CloudTest, DownloadBringsTheDocumentIntoTheLibrary) {
  sign_in();
  cloud_doc(42, R"({"id":42,"title":"Cloud title","author":"A. Author","ext":"txt","size":-1,
                   "category_id":7})",
            kText);
  Json meta = ok("download_cloud_doc", Json{{"remoteId", 42}, {"categoryId", nullptr}});
  EXPECT_EQ(meta["id"], "r42");
  EXPECT_EQ(meta["remoteId"], 42);
  EXPECT_EQ(meta["title"], "Cloud title");  // the text has no title of its own
  EXPECT_EQ(meta["author"], "A. Author");
  EXPECT_EQ(meta["ext"], "txt");
  EXPECT_EQ(meta["size"], 0);
  EXPECT_EQ(meta["categoryId"], "7");
  EXPECT_TRUE(meta["lastOpenedAt"].is_null());
  EXPECT_EQ(meta["nChunks"], 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"r42.json", "r42.txt"}));
  EXPECT_EQ(s_.dir.read(test::docs_folder(state(), 7) + "/r42.txt"), kText);
  EXPECT_EQ(read_index(s_.dir.read(test::index_file(state(), 7)))->docs.size(), 1u);

  // Linked now: answered from the library as it stands, with no request.
  service_.clear_requests();
  state().inner.lock()->index.docs[0].title = "Renamed";
  EXPECT_EQ(ok("download_cloud_doc", Json{{"remoteId", 42}, {"categoryId", "c1"}})["title"],
            "Renamed");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(CloudTest, DownloadCategoryComesFromThePageThenTheService) {
  sign_in();
  struct Case {
    std::int64_t id;
    const char* service_category;
    Json arg;
    Json want;
  };
  const Case cases[] = {{1, "7", nullptr, "7"},
                        {2, "null", nullptr, nullptr},
                        {3, "7", "c1", "c1"},
                        {4, "null", "anything", "anything"}};
  for (const auto& c : cases) {
    cloud_doc(c.id, std::string(R"({"ext":"txt","category_id":)") + c.service_category + "}",
              kText);
    Json meta = ok("download_cloud_doc", Json{{"remoteId", c.id}, {"categoryId", c.arg}});
    EXPECT_EQ(meta["categoryId"], c.want) << c.id;
  }
}

TEST_F(CloudTest, DownloadRefusalsWriteNothing) {
  EXPECT_EQ(error("download_cloud_doc", Json{{"remoteId", 1}}), "not_logged_in");
  // A linked document is answered signed out too.
  add("r5");
  state().inner.lock()->index.docs.back().remote_id = 5;
  EXPECT_EQ(ok("download_cloud_doc", Json{{"remoteId", 5}})["id"], "r5");
  state().inner.lock()->index.docs.clear();
  fs::remove_all(state().docs_dir());
  EXPECT_TRUE(service_.requests().empty());
  sign_in();
  struct Case {
    std::int64_t id;
    std::string record;
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {1, R"({"ext":"../x"})", kText, "unsupported_format: .../x"},
      {2, R"({"ext":""})", kText, "unsupported_format: ."},
      {3, R"({"ext":"t\\xt"})", kText, "unsupported_format: .t\\xt"},
      {4, R"({"ext":"t.xt"})", kText, "unsupported_format: .t.xt"},
      {5, R"({"ext":"xyz"})", kText, "unsupported_format: .xyz"},  // no reader: parse fails
      {6, R"({"ext":"txt","title":null})", kText, "doc: title: invalid type: null"},
  };
  for (const auto& c : cases) {
    cloud_doc(c.id, c.record, c.file);
    const std::string got = error("download_cloud_doc", Json{{"remoteId", c.id}});
    EXPECT_TRUE(got.starts_with(c.error)) << got;
    EXPECT_TRUE(files().empty()) << c.id;
  }
  service_.on("docs/8/file", test::FakeReply::json("", 304));
  cloud_doc(9, R"({"ext":"txt"})", kText);
  service_.on("docs/9/file", test::FakeReply::error(404, "not_found"));
  service_.on("GET", "docs/8", test::FakeReply::json(R"({"doc":{"ext":"txt"}})"));
  EXPECT_EQ(error("download_cloud_doc", Json{{"remoteId", 8}}), "http_304");
  EXPECT_EQ(error("download_cloud_doc", Json{{"remoteId", 9}}),
            "HTTP status client error (404 Not Found)");
  EXPECT_EQ(error("download_cloud_doc", Json{{"remoteId", 10}}), "fake_no_route");
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(state().inner.lock()->index.docs.empty());
}

// A content file that cannot be written fails the download: no entry, no stored original.
TEST_F(CloudTest, UnwritableContentFileFailsTheDownload) {
  sign_in();
  cloud_doc(42, R"({"ext":"txt"})", kText);
  fs::create_directories(state().docs_dir() / "r42.json" / "keep");
  const std::string got = error("download_cloud_doc", Json{{"remoteId", 42}});
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(files(), std::vector<std::string>{"r42.json"});
  EXPECT_TRUE(fs::is_directory(state().docs_dir() / "r42.json" / "keep"));
  EXPECT_TRUE(state().inner.lock()->index.docs.empty());
}

// A file that stands under one of the document's names (each in turn, so that the other one is
// moved in first at least once and must go back): the download fails, that file is not touched,
// and the index names nothing whose files are not there.
TEST_F(CloudTest, ANameAlreadyTakenFailsTheDownloadAndKeepsWhatStandsThere) {
  sign_in();
  cloud_doc(42, R"({"ext":"txt"})", kText);
  const std::string index = test::index_file(state(), 7);
  for (const char* taken : {"r42.txt", "r42.json"}) {
    SCOPED_TRACE(taken);
    const std::string stray = test::docs_folder(state(), 7) + "/" + taken;
    s_.dir.write(stray, "the user's own bytes");
    EXPECT_TRUE(error("download_cloud_doc", Json{{"remoteId", 42}}).starts_with("cannot move"));
    EXPECT_EQ(files(), std::vector<std::string>{taken});
    EXPECT_EQ(s_.dir.read(stray), "the user's own bytes");
    EXPECT_TRUE(state().inner.lock()->index.docs.empty());
    EXPECT_TRUE(read_index(s_.dir.read(index))->docs.empty());
    fs::remove(s_.dir.path() / stray);
  }
}

// An "r<id>" entry whose cloud link was lost (its files there or not): a download of that cloud
// document answers the user's entry as it is, never adds a second entry with the id, and its
// undo after the files could not be placed never takes the user's entry with it.
TEST_F(CloudTest, AnEntryThatLostItsCloudLinkIsKeptOnce) {
  sign_in();
  cloud_doc(42, R"({"ext":"txt","title":"Cloud title"})", kText);
  for (const bool with_files : {true, false}) {
    SCOPED_TRACE(with_files ? "with its files" : "without its files");
    state().inner.lock()->index.docs.clear();
    fs::remove_all(state().docs_dir());
    add("r42", "txt", "the user's own text\n");
    state().inner.lock()->index.docs.back().title = "Mine";
    ASSERT_TRUE(save_doc_content(doc_content_path(state(), "r42"), DocContent{}));
    if (!with_files) fs::remove_all(state().docs_dir());

    Json meta = ok("download_cloud_doc", Json{{"remoteId", 42}});
    EXPECT_EQ(meta["id"], "r42");
    EXPECT_EQ(meta["title"], "Mine");
    std::vector<std::string> titles;
    for (const DocMeta& d : state().inner.lock()->index.docs) titles.push_back(d.title);
    EXPECT_EQ(titles, std::vector<std::string>{"Mine"});
    if (with_files) {
      EXPECT_EQ(files(), (std::vector<std::string>{"r42.json", "r42.txt"}));
      EXPECT_EQ(s_.dir.read(test::docs_folder(state(), 7) + "/r42.txt"), "the user's own text\n");
    } else {
      EXPECT_EQ(files(), std::vector<std::string>{});
    }
  }
}

TEST_F(CloudTest, SavingTheOriginalReplacesOnlyWithTheWholeFile) {
  const fs::path target = s_.dir.write("saved/book.pdf", "the user's file");
  EXPECT_EQ(error("download_original_file", Json{{"remoteId", 5}, {"path", target}}),
            "not_logged_in");
  sign_in();
  cloud_doc(5, R"({"ext":"pdf","size":8})", "%PDF new");
  service_.on("GET", "docs/6", test::FakeReply::json(R"({"doc":{"ext":"pdf"}})"));
  EXPECT_EQ(error("download_original_file", Json{{"remoteId", 6}, {"path", target}}),
            "HTTP status client error (404 Not Found)");
  EXPECT_EQ(test::TempDir::read_file(target), "the user's file");
  EXPECT_EQ(error("download_original_file",
                  Json{{"remoteId", 5}, {"path", s_.dir.path() / "missing" / "b.pdf"}}),
            "No such file or directory");
  // While the file comes the user's folder shows nothing of it (where the file system allows),
  // so a program killed then leaves nothing there.
  std::ptrdiff_t entries_meanwhile = 0;
  service_.on("docs/5/file", [&](const test::FakeRequest&) {
    entries_meanwhile = std::distance(fs::directory_iterator(target.parent_path()), {});
    test::FakeReply file = test::FakeReply::json("%PDF new");
    file.content_type = "application/octet-stream";
    return file;
  });
  EXPECT_EQ(ok("download_original_file", Json{{"remoteId", 5}, {"path", target}}), Json(true));
  if (test::takes_unnamed_files(target.parent_path())) {
    EXPECT_EQ(entries_meanwhile, 1);
  }
  EXPECT_EQ(test::TempDir::read_file(target), "%PDF new");
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
  EXPECT_TRUE(state().inner.lock()->index.docs.empty());  // the library is not touched
}

// A body that is not the record's size (cut without a length, longer, empty, a portal's page)
// is no original: neither command keeps anything of it.
TEST_F(CloudTest, ABodyOfAnotherLengthThanTheRecordIsKeptNowhere) {
  sign_in();
  const fs::path target = s_.dir.write("saved/book.txt", "the user's file");
  const std::string whole = kText;
  const std::string size = std::to_string(whole.size());
  struct Case {
    std::int64_t id;
    std::string record;
    std::string body;
  };
  const Case cases[] = {
      {1, R"({"ext":"txt","size":)" + size + "}", whole.substr(0, whole.size() / 2)},
      {2, R"({"ext":"txt","size":)" + size + "}", whole + whole},
      {3, R"({"ext":"txt","size":)" + size + "}", ""},
      {4, R"({"ext":"txt"})", ""},
      {5, R"({"ext":"txt","size":)" + size + "}", "<!DOCTYPE html><title>Wi-Fi</title>"},
  };
  for (const auto& c : cases) {
    cloud_doc(c.id, c.record, c.body);
    EXPECT_EQ(error("download_cloud_doc", Json{{"remoteId", c.id}}), "download_incomplete");
    EXPECT_TRUE(files().empty()) << c.id;
    EXPECT_TRUE(state().inner.lock()->index.docs.empty()) << c.id;
    EXPECT_EQ(error("download_original_file", Json{{"remoteId", c.id}, {"path", target}}),
              "download_incomplete");
    EXPECT_EQ(test::TempDir::read_file(target), "the user's file") << c.id;
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1) << c.id;
  }
}

// Two downloads of one cloud document at once: one entry, whole files.
TEST_F(CloudTest, OverlappingDownloadsLeaveOneEntry) {
  sign_in();
  const std::string bytes = std::string(200'000, 'a') + "\n";
  cloud_doc(42, R"({"ext":"txt","title":"T"})", bytes, 200ms);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&] { ok("download_cloud_doc", Json{{"remoteId", 42}}); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(state().inner.lock()->index.docs.size(), 1u);
  EXPECT_EQ(files(), (std::vector<std::string>{"r42.json", "r42.txt"}));
  EXPECT_EQ(s_.dir.read(test::docs_folder(state(), 7) + "/r42.txt"), bytes);
  EXPECT_TRUE(load_doc_content(doc_content_path(state(), "r42")).has_value());
}

// An account switch while the file downloads, to another user or to the same user id on another
// server: nothing lands in either library.
TEST_F(CloudTest, DownloadAcrossAnAccountSwitchIsDropped) {
  struct Case {
    const char* server;  // the server signed in to next; null for the same one
    std::uint64_t user;
  };
  const Case cases[] = {{nullptr, 8}, {"http://other.test", 7}};
  cloud_doc(42, R"({"ext":"txt"})", kText);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server ? c.server : "same server");
    state().inner.lock()->settings.server_url = service_.url();
    sign_in(7);
    const fs::path first_docs = s_.dir.path() / test::docs_folder(state(), 7);
    const std::string first_index = test::index_file(state(), 7);
    // The file's reply waits until the switch is made.
    std::once_flag arrival;
    std::promise<void> arrived, release;
    std::shared_future<void> released = release.get_future().share();
    service_.on("docs/42/file", [&](const test::FakeRequest&) {
      std::call_once(arrival, [&] { arrived.set_value(); });
      released.wait_for(test::kHangLimit);
      test::FakeReply file = test::FakeReply::json(kText);
      file.content_type = "application/octet-stream";
      return file;
    });
    std::thread download([&] {
      EXPECT_EQ(error("download_cloud_doc", Json{{"remoteId", 42}}), "account_changed");
    });
    EXPECT_EQ(arrived.get_future().wait_for(test::kHangLimit), std::future_status::ready);
    if (c.server) {
      // A change of server ends the session first.
      state().inner.lock()->settings.server_url = c.server;
      switch_user_library(state(), std::nullopt, nullptr);
    }
    switch_user_library(state(), "other", Json{{"id", c.user}});
    release.set_value();
    download.join();
    const fs::path second_docs = s_.dir.path() / test::docs_folder(state(), c.user);
    ASSERT_NE(first_docs, second_docs);
    EXPECT_TRUE(state().inner.lock()->index.docs.empty());
    for (const char* name : {"r42.txt", "r42.json"}) {
      EXPECT_FALSE(fs::exists(first_docs / name)) << name;
      EXPECT_FALSE(fs::exists(second_docs / name)) << name;
    }
    auto first = read_index(s_.dir.read(first_index));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->docs.empty());
  }
}

}  // namespace
}  // namespace zelt
