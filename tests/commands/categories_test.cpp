/*
 * Tests for the category commands: the name match, create, rename and delete, both signed out and
 * signed in against a test::FakeService, plus the reader of the service's category records.
 * Library points the state's server URL at its own fake service, and sign_in switches to user 1's
 * library with a token. After that, changes are mirrored to the service with that token as Bearer.
 * Each test checks the reply, the in-memory category list, the saved index file and the requests
 * the service recorded.
 */
#include "commands/categories.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "api/server_category.hpp"
#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/hang_limit.hpp"
#include "support/library_files.hpp"
#include "support/raw_server.hpp"

namespace zelt {
namespace {

using test::FakeReply;
using test::FakeRequest;

// Each Library owns its own service and state, so every case in a loop starts fresh.
struct Library : test::CommandState {
  test::FakeService service;
  Library() { state->inner.lock()->settings.server_url = service.url(); }
  void set_categories(std::vector<Category> categories) {
    state->inner.lock()->index.categories = std::move(categories);
  }
  std::vector<Category> categories() const { return state->inner.lock()->index.categories; }
  // After this the library is user 1's, which is why the rename test reads index_file(*state, 1)
  // at its end.
  void sign_in() { switch_user_library(*state, "tok-1", Json{{"id", 1}}); }
};

TEST(Categories, NameMatchFoldsOnlyLatinLetters) {
  // Only ASCII letters fold; Cyrillic case, a leading space or an extra letter all make names
  // differ.
  EXPECT_TRUE(same_name_ignoring_ascii_case("Books", "bOOKS"));
  EXPECT_FALSE(same_name_ignoring_ascii_case("Книги", "книги"));
  EXPECT_FALSE(same_name_ignoring_ascii_case(" Work", "Work"));
  EXPECT_FALSE(same_name_ignoring_ascii_case("Work", "Works"));
  // Two empty names count as equal.
  EXPECT_TRUE(same_name_ignoring_ascii_case("", ""));
}

TEST(Categories, CreateSignedOutTrimsAndFindsTheSameName) {
  Library s;
  EXPECT_EQ(*s.call("list_categories"), "[]");
  // The second blank holds tab, no-break space and ideographic space, so trimming removes Unicode
  // white space, not only ASCII.
  for (const char* blank : {R"({"name":""})", R"({"name":" \t\u00a0\u3000 "})"}) {
    EXPECT_EQ(s.call("create_category", blank).error(), "bad_name");
  }
  // A rejected name saves nothing to the signed-out index file.
  EXPECT_EQ(s.dir.read("index-0.json"), "");

  // An em space, spaces and a newline are trimmed, leaving Books.
  auto reply = s.call("create_category", R"({"name":"\u2003 Books \n"})");
  ASSERT_TRUE(reply) << reply.error();
  auto created = Json::parse(*reply);
  const std::string id = created["id"];
  // A local id is c, then 19 decimal digits, then 4 hex digits.
  EXPECT_TRUE(std::regex_match(id, std::regex("c[0-9]{19}[0-9a-f]{4}"))) << id;
  EXPECT_EQ(*reply, R"({"id":")" + id + R"(","name":"Books"})");
  const std::string saved = s.dir.read("index-0.json");
  EXPECT_NE(saved.find(id), std::string::npos);

  // The same name in other Latin case is the stored category; nothing saved or sent.
  EXPECT_EQ(*s.call("create_category", R"({"name":"  BOOKS "})"), *reply);
  EXPECT_EQ(*s.call("create_category", R"({"name":"books"})"), *reply);
  // Cyrillic names that differ only in case are kept as two categories, so the list grows to
  // three.
  ASSERT_TRUE(s.call("create_category", R"({"name":"Книги"})"));
  ASSERT_TRUE(s.call("create_category", R"({"name":"книги"})"));
  EXPECT_EQ(s.categories().size(), 3u);
  EXPECT_EQ(*s.call("list_categories"), "[" + *reply + R"(,{"id":")" + s.categories()[1].id +
                                            R"(","name":"Книги"},{"id":")" + s.categories()[2].id +
                                            R"(","name":"книги"}])");
  // Signed out, no create reaches the service.
  EXPECT_TRUE(s.service.requests().empty());
}

TEST(Categories, CreateSignedInTakesTheServicesId) {
  struct Case {
    FakeReply reply;
    bool linked;  // else a local-only id
  };
  // Only a reply with an integer id such as 42 links the category; a server error, a missing, zero
  // or string id, or a non-JSON body fall back to a local c-prefixed id, and the create still
  // succeeds.
  const Case cases[] = {
      {FakeReply::json(R"({"id":42,"name":"other"})"), true},
      {FakeReply::error(500, "server_error"), false},
      {FakeReply::json(R"({"name":"Books"})"), false},  // no id
      {FakeReply::json(R"({"id":0,"name":"Books"})"), false},
      {FakeReply::json(R"({"id":"42"})"), false},
      {FakeReply::json("<html>"), false},
  };
  for (const auto& c : cases) {
    Library s;
    s.sign_in();
    s.service.on("categories", c.reply);
    auto reply = s.call("create_category", R"({"name":"  Books "})");
    ASSERT_TRUE(reply) << reply.error();
    const std::string id = Json::parse(*reply)["id"];
    EXPECT_EQ(id == "42", c.linked) << id;
    EXPECT_EQ(id.starts_with("c"), !c.linked) << id;
    // The stored name is the trimmed local one, not the name the service answered.
    EXPECT_EQ(s.categories(), (std::vector<Category>{{id, "Books"}}));
    auto sent = s.service.requests_for("categories");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The trimmed name is what is sent.
    EXPECT_EQ(sent[0].body, R"({"name":"Books"})");
    EXPECT_EQ(sent[0].authorization, "Bearer tok-1");
  }

  // The service out of reach.
  Library s;
  s.sign_in();
  // A closed port makes the request fail to connect; the create still answers with a local id.
  s.state->inner.lock()->settings.server_url =
      "http://127.0.0.1:" + std::to_string(test::closed_port());
  auto reply = s.call("create_category", R"({"name":"X"})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(Json::parse(*reply)["id"].get<std::string>().starts_with("c"));
}

// Two creates of one name that overlap on the service: the second answers the first's category
// instead of appending a second one, and takes its own back from the service.
TEST(Categories, OverlappingCreatesOfOneNameAppendOnce) {
  Library s;
  s.sign_in();
  // The handler holds each request until both have arrived, so the two creates are surely in
  // flight together; kHangLimit bounds the wait if one never comes. Ids are handed out as 41 and
  // 42 in arrival order.
  std::promise<void> both_arrived;
  std::atomic<int> arrived{0};
  std::atomic<int> next_id{40};
  std::shared_future<void> go = both_arrived.get_future().share();
  s.service.on("categories", [&](const FakeRequest&) {
    if (++arrived == 2) both_arrived.set_value();
    go.wait_for(test::kHangLimit);
    return FakeReply::json(R"({"id":)" + std::to_string(++next_id) + "}");
  });
  auto first = std::async(std::launch::async,
                          [&] { return s.call("create_category", R"({"name":"Work"})"); });
  auto second = std::async(std::launch::async,
                           [&] { return s.call("create_category", R"({"name":"WORK"})"); });
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  // Both creates answer the same category, not two.
  EXPECT_EQ(*a, *b);
  ASSERT_EQ(s.categories().size(), 1u);
  EXPECT_EQ(*s.call("list_categories"), "[" + *a + "]");
  // The service's second category is taken back: the next sign-in would bring it in as a second
  // Work.
  const std::string kept = Json::parse(*a)["id"];
  std::vector<std::string> deleted;
  for (const FakeRequest& r : s.service.requests())
    if (r.method == "DELETE") deleted.push_back(r.route);
  // Which create got 41 depends on thread timing, so the deleted id is whichever was not kept:
  // kept 41 means categories/42 is deleted, else categories/41.
  EXPECT_EQ(deleted, std::vector<std::string>{kept == "41" ? "categories/42" : "categories/41"});
}

TEST(Categories, RenameAndDeleteMirrorOnlyLinkedIds) {
  {
    // Signed out: nothing is sent.
    Library out;
    out.set_categories({{"7", "Work"}});
    // Signed out, rename trims and delete removes the entry locally without sending anything.
    EXPECT_EQ(*out.call("rename_category", R"({"id":"7","name":" Office "})"),
              R"({"id":"7","name":"Office"})");
    EXPECT_EQ(*out.call("delete_category", R"({"id":"7"})"), "true");
    EXPECT_TRUE(out.categories().empty());
    EXPECT_TRUE(out.service.requests().empty());
  }

  Library s;
  s.sign_in();
  // Two entries share id 7, c1 is local only, and +8 carries a sign.
  s.set_categories({{"7", "Work"}, {"c1", "Home"}, {"7", "Twin"}, {"+8", "Plus"}});
  {
    auto inner = s.state->inner.lock();
    inner->index.docs.resize(3);
    inner->index.docs[0].category_id = "7";
    inner->index.docs[1].category_id = "c1";
  }
  // The errors for 8 and 42 are still recorded as sent and do not fail the commands.
  s.service.on("categories/7", FakeReply::json(R"({"id":7,"name":"x"})"));
  s.service.on("categories/8", FakeReply::error(500, "down"));
  s.service.on("categories/42", FakeReply::error(404, "not_found"));

  EXPECT_EQ(s.call("rename_category", R"({"id":"7","name":"  "})").error(), "bad_name");
  EXPECT_EQ(*s.call("rename_category", R"({"id":"7","name":"Office"})"),
            R"({"id":"7","name":"Office"})");
  // +8 is sent as categories/8, so a leading plus still counts as linked, and its failed PUT still
  // renames locally.
  EXPECT_EQ(*s.call("rename_category", R"({"id":"+8","name":"P"})"), R"({"id":"+8","name":"P"})");
  // Local, spaced, empty, too large or non-numeric ids are echoed with the new name but never
  // sent; of these only c1 exists, so it alone changes.
  for (const char* id : {"c1", " 7", "", "99999999999999999999", "none"}) {
    auto reply = s.call("rename_category", Json{{"id", id}, {"name", "N"}}.dump());
    EXPECT_EQ(*reply, R"({"id":)" + Json(id).dump() + R"(,"name":"N"})") << id;
  }
  // The first of two with one id is renamed; unknown ids change nothing.
  EXPECT_EQ(s.categories(),
            (std::vector<Category>{{"7", "Office"}, {"c1", "N"}, {"7", "Twin"}, {"+8", "P"}}));
  auto sent = s.service.requests();
  // Only 7 and +8 were sent; c1 and the unknown ids never reached the service.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].route, "categories/7");
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].body, R"({"name":"Office"})");
  EXPECT_EQ(sent[1].route, "categories/8");

  s.service.clear_requests();
  EXPECT_EQ(*s.call("delete_category", R"({"id":"7"})"), "true");
  EXPECT_EQ(*s.call("delete_category", R"({"id":"c1"})"), "true");
  // Deleting the unknown 42 still answers true and is still sent.
  EXPECT_EQ(*s.call("delete_category", R"({"id":"42"})"), "true");
  // One delete of 7 removes both entries with that id, whereas rename changed only the first.
  EXPECT_EQ(s.categories(), (std::vector<Category>{{"+8", "P"}}));
  {
    auto inner = s.state->inner.lock();
    ASSERT_EQ(inner->index.docs.size(), 3u);
    // Documents placed in removed categories are left with no category.
    for (const DocMeta& d : inner->index.docs) EXPECT_FALSE(d.category_id);
  }
  sent = s.service.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "DELETE");
  EXPECT_EQ(sent[0].route, "categories/7");
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[1].route, "categories/42");
  // The saved index for user 1 holds only the remaining category.
  EXPECT_EQ(Json::parse(s.dir.read(test::index_file(*s.state, 1)))["categories"],
            Json::parse(R"([{"id":"+8","name":"P"}])"));
}

TEST(ServerCategory, ReaderTable) {
  struct Case {
    const char* json;
    const char* want;  // "id name" or the error
  };
  // The reader takes an object or a positional array, defaults a missing id to 0, ignores extra
  // fields, and names the failing field in its errors.
  const Case cases[] = {
      {R"({"id":42,"name":"Work","extra":[1]})", "42 Work"},
      {R"({"name":"Work"})", "0 Work"},
      {R"([-3,"x"])", "-3 x"},
      {R"({"id":1.5})", "id: invalid type: floating point `1.5`, expected i64"},
      {R"({"id":1,"name":null})", "name: invalid type: null, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct ServerCategory"},
  };
  for (const auto& c : cases) {
    auto read = read_server_category(Json::parse(c.json));
    EXPECT_EQ(read ? std::to_string(read->id) + " " + read->name : read.error(), c.want);
  }
}

}  // namespace
}  // namespace zelt
