/*
 * Tests sync_categories. It lists the service's categories, matches local ones to them by name
 * with ASCII case folding, creates the unmatched ones on the service, moves documents to the
 * resulting ids and saves the index. Sync is a signed-in library for user 3 whose service answers
 * creates from a name-to-id map and records each name asked for; set_local gives each category one
 * document plus a loose one and saves. The race tests hold a request open to show that edits made
 * during the wait are kept and that a replaced session leaves state and files untouched.
 */
#include "commands/category_sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>

#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/hang_limit.hpp"
#include "support/library_files.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {

using test::FakeReply;
using test::FakeRequest;
using namespace std::chrono_literals;

using Categories = std::vector<Category>;

// A signed-in library against a service whose create request answers the next id from `ids`
// by name (a name without one fails with 500).
struct Sync : test::CommandState {
  test::FakeService service;

  Sync() {
    state->inner.lock()->settings.server_url = service.url();
    switch_user_library(*state, "tok", Json{{"id", 3}});
    // Records each name asked for, then answers its mapped id with the name srv, which the
    // expected results show is never taken; a name missing from the map gets a 500.
    service.on("POST", "categories", [this](const FakeRequest& r) {
      std::string name = Json::parse(r.body)["name"];
      // Locked because the service answers on its own threads while the test calls set_ids and
      // created.
      std::lock_guard lock(mutex_);
      created_.push_back(name);
      auto it = ids_.find(name);
      if (it == ids_.end()) return FakeReply::error(500, "down");
      return FakeReply::json(R"({"id":)" + std::to_string(it->second) + R"(,"name":"srv"})");
    });
  }
  void set_ids(std::map<std::string, std::int64_t> ids) {
    std::lock_guard lock(mutex_);
    ids_ = std::move(ids);
  }
  // Names the create request was asked for, in order.
  std::vector<std::string> created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  void serve(const std::string& categories_json) {
    // Wraps the list in the categories field of the list reply.
    service.on("GET", "categories", FakeReply::json(R"({"categories":)" + categories_json + "}"));
  }
  // One document per local category, named after it; saved as any edit is.
  void set_local(Categories categories) {
    {
      auto inner = state->inner.lock();
      inner->index.docs.clear();
      for (const Category& c : categories) {
        DocMeta d;
        d.id = "doc-" + c.id;
        d.category_id = c.id;
        inner->index.docs.push_back(d);
      }
      // A document with no category, which every case expects to stay without one.
      DocMeta loose;
      loose.id = "loose";
      inner->index.docs.push_back(loose);
      inner->index.categories = std::move(categories);
    }
    // Saved so user 3's index file exists before the sync, as the failure cases compare against
    // it.
    state->save();
  }
  Categories categories() const { return state->inner.lock()->index.categories; }
  // document id -> category id (none: "-")
  std::map<std::string, std::string> placement() const {
    std::map<std::string, std::string> out;
    // A document with no category shows as -.
    for (const DocMeta& d : state->inner.lock()->index.docs)
      out[d.id] = d.category_id.value_or("-");
    return out;
  }

 private:
  mutable std::mutex mutex_;  // the service answers on its own threads
  std::map<std::string, std::int64_t> ids_;
  std::vector<std::string> created_;
};

TEST(CategorySync, MatchesByNameCreatesTheRestAndMovesDocuments) {
  struct Case {
    const char* name;
    const char* server;
    Categories local;
    std::map<std::string, std::int64_t> ids;
    // Service categories come first in service order, unmatched ones included (WORK 2, Neg -4),
    // then the created ones, as in renamed: 7 Office, then 9 Work.
    Categories want;
    std::map<std::string, std::string> want_docs;
    // One create per folded name, so local Work and WORK make a single create.
    std::vector<std::string> want_created;
  };
  // In chained ids, local 5 X matches service 7 X and local 7 Y matches 9 Y, so doc-5 moves to 7
  // and doc-7 to 9 without the two 7s mixing. When the service renamed 7 to Office, local 7 Work
  // matches nothing, is created as 9, and its document follows. If the create fails, the first of
  // Work and WORK keeps its local id and both documents join it. A create answered with id 0 keeps
  // the local id.
  const Case cases[] = {
      {"Work matches work",
       R"([{"id":7,"name":"Work"}])",
       {{"c1", "work"}},
       {},
       {{"7", "Work"}},
       {{"doc-c1", "7"}},
       {}},
      {"same id, same name",
       R"([{"id":7,"name":"Work"}])",
       {{"7", "Work"}},
       {},
       {{"7", "Work"}},
       {{"doc-7", "7"}},
       {}},
      {"linked id renamed on the service",
       R"([{"id":7,"name":"Office"}])",
       {{"7", "Work"}},
       {{"Work", 9}},
       {{"7", "Office"}, {"9", "Work"}},
       {{"doc-7", "9"}},
       {"Work"}},
      {"first of Work and WORK takes it",
       R"([{"id":1,"name":"Work"},{"id":2,"name":"WORK"}])",
       {{"c1", "work"}},
       {},
       {{"1", "Work"}, {"2", "WORK"}},
       {{"doc-c1", "1"}},
       {}},
      {"Work and WORK locally, one create",
       "[]",
       {{"c1", "Work"}, {"c2", "WORK"}},
       {{"Work", 9}},
       {{"9", "Work"}},
       {{"doc-c1", "9"}, {"doc-c2", "9"}},
       {"Work"}},
      {"Work and WORK, the create fails",
       "[]",
       {{"c1", "Work"}, {"c2", "WORK"}},
       {},
       {{"c1", "Work"}},
       {{"doc-c1", "c1"}, {"doc-c2", "c1"}},
       {"Work"}},
      {"chained ids",
       R"([{"id":7,"name":"X"},{"id":9,"name":"Y"}])",
       {{"5", "X"}, {"7", "Y"}},
       {},
       {{"7", "X"}, {"9", "Y"}},
       {{"doc-5", "7"}, {"doc-7", "9"}},
       {}},
      {"Cyrillic case differs",
       R"([{"id":3,"name":"Книги"}])",
       {{"c1", "книги"}},
       {{"книги", 4}},
       {{"3", "Книги"}, {"4", "книги"}},
       {{"doc-c1", "4"}},
       {"книги"}},
      {"leading space",
       R"([{"id":3,"name":"Work"}])",
       {{"c1", " Work"}},
       {{" Work", 5}},
       {{"3", "Work"}, {"5", " Work"}},
       {{"doc-c1", "5"}},
       {" Work"}},
      {"negative service id", R"([{"id":-4,"name":"Neg"}])", {}, {}, {{"-4", "Neg"}}, {}, {}},
      {"a create answered without id",
       "[]",
       {{"c1", "New"}},
       {{"New", 0}},
       {{"c1", "New"}},
       {{"doc-c1", "c1"}},
       {"New"}},
  };
  for (const auto& c : cases) {
    Sync s;
    s.serve(c.server);
    s.set_local(c.local);
    s.set_ids(c.ids);
    ASSERT_TRUE(sync_categories(*s.state, "tok")) << c.name;
    EXPECT_EQ(s.categories(), c.want) << c.name;
    auto want_docs = c.want_docs;
    want_docs["loose"] = "-";
    EXPECT_EQ(s.placement(), want_docs) << c.name;
    EXPECT_EQ(s.created(), c.want_created) << c.name;
    // The result is what was saved.
    auto saved = load_index(s.dir.path() / test::index_file(*s.state, 3));
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(saved->categories, c.want) << c.name;
  }
}

TEST(CategorySync, FailuresBeforeTheEditChangeNothing) {
  struct Case {
    const char* token;
    FakeReply reply;
    const char* want;
  };
  // Each failure comes before any change: no token gives not_logged_in with no request sent, a
  // JSON 401 passes its code, a non-JSON 401 gives http_401, an empty body gives the parser's
  // message, and a string id is rejected with its field path.
  const Case cases[] = {
      {"", FakeReply::json("[]"), "not_logged_in"},
      {"tok", FakeReply::error(401, "unauthorized"), "unauthorized"},
      {"tok", FakeReply::json("<html>", 401), "http_401"},
      {"tok", FakeReply::json(""), "EOF while parsing a value at line 1 column 0"},
      {"tok", FakeReply::json(R"({"categories":[{"id":"7"}]})"),
       "categories[0].id: invalid type: string \"7\", expected i64"},
  };
  for (const auto& c : cases) {
    Sync s;
    s.set_local({{"c1", "Work"}});
    s.service.on("GET", "categories", c.reply);
    const std::string saved = s.dir.read(test::index_file(*s.state, 3));
    auto status = sync_categories(*s.state, c.token);
    ASSERT_FALSE(status) << c.want;
    EXPECT_EQ(status.error(), c.want);
    EXPECT_EQ(s.categories(), (Categories{{"c1", "Work"}}));
    EXPECT_EQ(s.placement().at("doc-c1"), "c1");
    // The saved file is unchanged byte for byte.
    EXPECT_EQ(s.dir.read(test::index_file(*s.state, 3)), saved);
    EXPECT_TRUE(s.created().empty());
    // The list request is sent only when a token is given.
    EXPECT_EQ(s.service.requests_for("categories").size(), *c.token ? 1u : 0u);
  }
}

TEST(CategorySync, EmptyOnBothSidesStillSaves) {
  Sync s;
  s.serve("[]");
  // The file is removed first, so its existence afterwards shows the sync saved even with nothing
  // to change.
  std::filesystem::remove(s.dir.path() / test::index_file(*s.state, 3));
  ASSERT_TRUE(sync_categories(*s.state, "tok"));
  EXPECT_TRUE(s.categories().empty());
  EXPECT_TRUE(s.created().empty());
  EXPECT_TRUE(std::filesystem::exists(s.dir.path() / test::index_file(*s.state, 3)));
}

// Holds the GET of one token until released.
struct HeldList {
  // arrived tells the test the held request is in, and release lets it answer; each promise can be
  // set only once, so a HeldList holds a single request.
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  void hold(Sync& s, const std::string& token, const std::string& reply) {
    s.service.on("GET", "categories", [this, token, reply](const FakeRequest& r) {
      // Requests with other tokens answer an empty list at once.
      if (r.token != token) return FakeReply::json(R"({"categories":[]})");
      arrived.set_value();
      released.wait_for(test::kHangLimit);
      return FakeReply::json(reply);
    });
  }
};

// A category made while the sync waits on the service is kept; the snapshot's are synced.
TEST(CategorySyncRace, CategoryCreatedDuringTheWaitIsKept) {
  Sync s;
  s.set_local({{"c1", "Work"}});
  HeldList held;
  // Late maps to 77, so the create made during the wait links to the service.
  s.set_ids({{"Late", 77}});
  held.hold(s, "tok", R"({"categories":[{"id":7,"name":"work"}]})");
  auto sync = std::async(std::launch::async, [&] { return sync_categories(*s.state, "tok"); });
  ASSERT_EQ(held.arrived.get_future().wait_for(test::kHangLimit), std::future_status::ready);
  // Runs while the sync is blocked in its list request, so the index changes between the sync's
  // snapshot and its edit.
  auto made = s.call("create_category", R"({"name":"Late"})");
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, R"({"id":"77","name":"Late"})");
  held.release.set_value();
  ASSERT_TRUE(sync.get());
  // The matched Work becomes 7 work, and Late, absent from the snapshot, stays after it.
  EXPECT_EQ(s.categories(), (Categories{{"7", "work"}, {"77", "Late"}}));
  EXPECT_EQ(s.placement().at("doc-c1"), "7");
}

// A sign-out or a sign-in to another account while the sync waits: the sync changes nothing.
TEST(CategorySyncRace, ReplacedSessionIsLeftAlone) {
  // Once for a sign-out and once for a switch to user 4.
  for (bool other_account : {false, true}) {
    Sync s;
    s.set_local({{"c1", "Work"}});
    HeldList held;
    held.hold(s, "tok", R"({"categories":[{"id":7,"name":"work"}]})");
    auto sync = std::async(std::launch::async, [&] { return sync_categories(*s.state, "tok"); });
    ASSERT_EQ(held.arrived.get_future().wait_for(test::kHangLimit), std::future_status::ready);
    if (other_account) {
      // User 4's file is written before the switch, so the switch loads a library unlike user 3's.
      s.dir.write(test::index_file(*s.state, 4),
                  R"({"categories":[{"id":"c9","name":"B"}],"docs":[{"id":"b",)"
                  R"("categoryId":"c9"}]})");
      switch_user_library(*s.state, "tok-b", Json{{"id", 4}});
    } else {
      switch_user_library(*s.state, std::nullopt, nullptr);
    }
    // Taken after the switch; the finished sync must leave the index equal to it.
    const Index before = s.state->inner.lock()->index;
    held.release.set_value();
    auto status = sync.get();
    ASSERT_FALSE(status);
    EXPECT_EQ(s.state->inner.lock()->index, before);
    EXPECT_EQ(s.created().size(), 0u);
    // Account A's own file is as the switch left it.
    auto a = load_index(s.dir.path() / test::index_file(*s.state, 3));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->categories, (Categories{{"c1", "Work"}}));
  }
}

// The session replaced while a create request is out: the walk's result is dropped.
TEST(CategorySyncRace, SessionReplacedDuringACreateChangesNothing) {
  Sync s;
  s.set_local({{"c1", "Work"}});
  s.serve("[]");
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The create is held so the session can be replaced while it is out.
  s.service.on("POST", "categories", [&](const FakeRequest&) {
    arrived.set_value();
    released.wait_for(test::kHangLimit);
    return FakeReply::json(R"({"id":9})");
  });
  auto sync = std::async(std::launch::async, [&] { return sync_categories(*s.state, "tok"); });
  ASSERT_EQ(arrived.get_future().wait_for(test::kHangLimit), std::future_status::ready);
  switch_user_library(*s.state, "tok-b", Json{{"id", 4}});
  release.set_value();
  EXPECT_FALSE(sync.get());
  // User 4's library starts with no categories and gets none from the sync.
  EXPECT_TRUE(s.categories().empty());
  auto a = load_index(s.dir.path() / test::index_file(*s.state, 3));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->categories, (Categories{{"c1", "Work"}}));
}

}  // namespace
}  // namespace zelt
