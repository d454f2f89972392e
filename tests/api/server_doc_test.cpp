#include "api/server_doc.hpp"

#include <gtest/gtest.h>

#include "api/doc_update.hpp"
#include "support/command_state.hpp"
#include "support/fake_service.hpp"

namespace zelt {
namespace {

TEST(DocRouteReply, ReadsOrFailsWithThePosition) {
  struct Case {
    const char* body;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {R"({"doc":{"id":7}})", nullptr},
      {R"({"ok":true,"doc":{"id":7,"category_id":null}})", nullptr},
      {R"([{"id":7}])", nullptr},
      {"{}", "missing field `doc` at line 1 column 2"},
      {"{\"ok\":true}\n", "missing field `doc` at line 1 column 11"},
      {"[]", "invalid length 0, expected struct R with 1 element at line 1 column 2"},
      {R"("doc")", "invalid type: string \"doc\", expected struct R at line 1 column 5"},
      {"null", "invalid type: null, expected struct R at line 1 column 4"},
      {R"({"doc":5})", "doc: invalid type: integer `5`, expected struct ServerDoc"},
      {R"({"doc":{"id":7,"author":null}})", "doc: author: invalid type: null, expected a string"},
      {R"({"doc":{"size":1024.0}})", "doc: size: invalid type: floating point"},
      {R"({"doc":{"id":1e3}})", "doc: id: invalid type: floating point"},
      {R"({"doc":{"id":9223372036854775808}})", "doc: id: invalid type: integer"},
      {R"({"doc":{"id":1},"doc":{"id":2}})", "duplicate field `doc`"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"<html>", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto got = read_doc_route_reply(c.body);
    if (c.error == nullptr) {
      ASSERT_TRUE(got) << c.body << ": " << got.error();
      EXPECT_EQ(got->doc.id, 7) << c.body;
      continue;
    }
    ASSERT_FALSE(got) << c.body;
    EXPECT_TRUE(got.error().starts_with(c.error)) << c.body << " -> " << got.error();
    EXPECT_NE(got.error().find(" at line "), std::string::npos) << got.error();
  }
}

TEST(ServerDoc, AbsentKeysTakeDefaultsAndWriteBackAllEightKeys) {
  auto r = read_doc_route_reply(R"({"doc":{"id":7,"extra":[1,2]}})");
  ASSERT_TRUE(r) << r.error();
  ServerDoc want;
  want.id = 7;
  EXPECT_EQ(r->doc, want);
  EXPECT_EQ(to_compact_json(server_doc_to_json(r->doc)),
            R"({"id":7,"category_id":null,"category_name":null,"title":"","author":"","ext":"",)"
            R"("size":0,"created_at":""})");

  auto full = read_doc_route_reply(
      R"({"doc":{"created_at":"2026-01-02 03:04:05","size":-1,"ext":"pdf","author":"A",)"
      R"("title":"Т","category_name":"Books","category_id":-5,"id":-9223372036854775808}})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(to_compact_json(server_doc_to_json(full->doc)),
            R"({"id":-9223372036854775808,"category_id":-5,"category_name":"Books","title":"Т",)"
            R"("author":"A","ext":"pdf","size":-1,"created_at":"2026-01-02 03:04:05"})");
}

TEST(DocsReply, ReadsTheListInEitherForm) {
  struct Case {
    const char* body;
    int count;          // -1: fails
    const char* error;  // start of the fault
  };
  const Case cases[] = {
      {R"({"docs":[]})", 0, ""},
      {R"({"docs":[{"id":1},{"id":2}],"total":2})", 2, ""},
      {R"([[{"id":1}]])", 1, ""},
      {R"({})", -1, "missing field `docs` at line 1 column 2"},
      {R"({"docs":{}})", -1, "docs: invalid type: map, expected a sequence"},
      {R"({"docs":[{"id":1},{"title":null}]})", -1, "docs[1].title: invalid type: null"},
      {R"(5)", -1, "invalid type: integer `5`, expected struct DocsReply"},
  };
  for (const auto& c : cases) {
    auto got = read_docs_reply(c.body);
    if (c.count >= 0) {
      ASSERT_TRUE(got) << c.body << ": " << got.error();
      EXPECT_EQ(static_cast<int>(got->docs.size()), c.count) << c.body;
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_TRUE(got.error().starts_with(c.error)) << c.body << " -> " << got.error();
    }
  }
}

TEST(ApiUpdateDoc, PutsTheBodyAndReadsTheReply) {
  test::FakeService service;
  service.on("PUT", "docs/12", test::FakeReply::json(R"({"doc":{"id":12,"title":"New"}})"));
  service.on("PUT", "docs/-3", test::FakeReply::error(404, "not_found"));
  service.on("PUT", "docs/4", test::FakeReply::json("<html>bad gateway</html>", 502));
  service.on("PUT", "docs/5", test::FakeReply::json(R"({"ok":true})"));
  test::CommandState s;
  s.state->inner.lock()->settings.server_url = service.url();

  auto got = api_update_doc(*s.state, 12, Json{{"title", "New"}}, "tok");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->doc.title, "New");
  auto seen = service.requests().back();
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.route, "docs/12");
  EXPECT_EQ(seen.token, "tok");
  EXPECT_EQ(seen.authorization, "Bearer tok");
  EXPECT_EQ(seen.content_type, "application/json");
  EXPECT_EQ(seen.body, R"({"title":"New"})");

  struct Case {
    std::int64_t id;
    const char* error;
  };
  const Case failures[] = {
      {-3, "not_found"},
      {4, "http_502"},
      {5, "missing field `doc` at line 1 column 11"},
  };
  for (const auto& c : failures) {
    auto r = api_update_doc(*s.state, c.id, Json{{"category_id", 7}}, "tok");
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(service.requests().back().body, R"({"category_id":7})");
}

}  // namespace
}  // namespace zelt
