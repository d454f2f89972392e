/*
 * Exercises the library commands (list_docs, get_doc, rename_doc, set_doc_category, save_progress,
 * delete_doc) by calling them by name through a test command state whose files live in a temporary
 * folder. LibraryTest::add writes an entry's stored original and optional content file, appends
 * the entry to the in-memory index and saves, so each case starts with memory and disk in
 * agreement. Cases then check each command's JSON answer, the saved index file and which document
 * files remain. A fake service records requests to check that linked documents are mirrored.
 * Several cases run commands on threads alongside account switches, rule syncs or deletes.
 */
#include "commands/library.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "artifacts/artifact.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"
#include "support/command_state.hpp"
#include "support/fake_service.hpp"
#include "support/library_files.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

// Both counters default to 0, which list_docs treats as not yet known and fills from the content
// file, as the first case shows.
DocMeta doc(std::string id, std::uint64_t chars = 0, std::uint32_t chunks = 0) {
  DocMeta d;
  d.id = std::move(id);
  d.title = "T " + d.id;
  d.ext = "txt";
  d.n_chars = chars;
  d.n_chunks = chunks;
  return d;
}

// Every document gets one heading pointing at chunk 0, and each chunk's index is its position in
// the list.
DocContent content_of(std::vector<std::string> texts) {
  DocContent c;
  c.toc.push_back(TocEntry{1, "Head", 0});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Chunk chunk;
    chunk.i = static_cast<std::uint32_t>(i);
    chunk.text = std::move(texts[i]);
    c.chunks.push_back(std::move(chunk));
  }
  return c;
}

class LibraryTest : public ::testing::Test {
 protected:
  AppState& state() { return *s_.state; }

  // An entry in the index with its stored original and, when given, its content file.
  void add(DocMeta meta, const std::optional<DocContent>& content = std::nullopt) {
    // The original is written through its path relative to the temporary folder, which is what
    // s_.dir.write takes; no case checks its bytes.
    fs::create_directories(state().docs_dir());
    s_.dir.write(
        fs::relative(doc_original_path(state(), meta.id, meta.ext), s_.dir.path()).string(),
        "original");
    // Without content no content file exists, which the "missing" and "gone" cases depend on.
    if (content) save_doc_content(doc_content_path(state(), meta.id), *content);
    state().inner.lock()->index.docs.push_back(std::move(meta));
    EXPECT_TRUE(state().save());  // as a command leaves it: memory and files alike
  }
  // The name carries the current user id, so it is index-0.json until sign_in or a library switch
  // changes the user.
  std::string index_file() const {
    return s_.dir.read("index-" + std::to_string(s_.state->user_id.load()) + ".json");
  }
  // A failed call is recorded by EXPECT and a null Json is returned so the case keeps running.
  Json call_ok(const std::string& name, const Json& args) {
    auto r = s_.call(name, args.dump());
    EXPECT_TRUE(r) << name << ": " << r.error();
    return r ? *parse_json_strict(*r) : Json();
  }
  // An unexpected success is recorded and gives an empty string, which matches no expected error
  // code.
  std::string call_error(const std::string& name, const Json& args) {
    auto r = s_.call(name, args.dump());
    EXPECT_FALSE(r) << name << " succeeded: " << *r;
    return r ? "" : r.error();
  }
  // The switch loads account 7's library and replaces the in-memory index, so the entries added
  // earlier are copied out first and put back afterwards; "tok" is the token later seen as "Bearer
  // tok".
  void sign_in(const std::string& server_url) {
    state().inner.lock()->settings.server_url = server_url;
    auto index = state().inner.lock()->index;
    switch_user_library(state(), "tok", Json{{"id", 7}});
    state().inner.lock()->index = std::move(index);
  }

  test::CommandState s_;
};

TEST_F(LibraryTest, ListRepairsZeroCountersFromContentFiles) {
  add(doc("done", 5, 1), content_of({"zzzzzzzzz"}));        // both set: not read
  add(doc("both"), content_of({"абв", "\U0001F600", ""}));  // 3 + 1 characters, 3 chunks
  add(doc("chunks-only", 42, 0), content_of({"ab", "c"}));  // only nChunks written
  add(doc("empty-texts"), content_of({"", ""}));            // nChars stays 0
  add(doc("missing"));                                      // no content file
  // An id holding ".." is listed but never read, so both counters stay 0.
  add(doc("../escape"));

  Json list = call_ok("list_docs", Json::object());
  ASSERT_EQ(list.size(), 6u);
  struct Want {
    const char* id;
    int chars;
    int chunks;
  };
  // "абв" is three characters even though it is six bytes, and the emoji counts as one, giving 4;
  // chunks-only keeps its 42 and gets 2 chunks; empty-texts gets 2 chunks and no characters.
  const Want want[] = {{"done", 5, 1},        {"both", 4, 3},    {"chunks-only", 42, 2},
                       {"empty-texts", 0, 2}, {"missing", 0, 0}, {"../escape", 0, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(list[i]["id"], want[i].id);
    EXPECT_EQ(list[i]["nChars"], want[i].chars) << want[i].id;
    EXPECT_EQ(list[i]["nChunks"], want[i].chunks) << want[i].id;
  }
  // Saved with the repair, keys in index order.
  auto saved = read_index(index_file());
  ASSERT_TRUE(saved);
  // docs[1] is "both", so the repaired count reached the file as well as the answer.
  EXPECT_EQ(saved->docs[1].n_chars, 4u);
  EXPECT_TRUE(
      list[0].dump().starts_with(R"({"addedAt")"));  // (sorted by Json; order checked below)
  // The raw answer keeps the index's key order, with id first and then remoteId, unlike the sorted
  // dump above.
  EXPECT_TRUE(s_.call("list_docs")->starts_with(R"([{"id":"done","remoteId":null,"title":)"));
}

TEST_F(LibraryTest, ListWithNothingToRepairReadsAndSavesNothing) {
  add(doc("a", 3, 1));  // content file absent: a read would not repair it anyway
  add(doc("b", 0, 2));
  // With b's content file gone, no read can fill its zero nChars.
  fs::remove(doc_content_path(state(), "b"));
  fs::remove(s_.dir.path() / "index-0.json");  // so that a save shows
  ASSERT_TRUE(s_.call("list_docs"));
  EXPECT_FALSE(fs::exists(s_.dir.path() / "index-0.json"));  // no save: nothing changed

  // The missing file is tried again on the next call.
  save_doc_content(doc_content_path(state(), "b"), content_of({"xyz", "w"}));
  Json list = call_ok("list_docs", Json::object());
  // "xyz" and "w" give 4 characters; nChunks was already 2 and is kept.
  EXPECT_EQ(list[1]["nChars"], 4);
  EXPECT_TRUE(fs::exists(s_.dir.path() / "index-0.json"));
}

TEST_F(LibraryTest, GetDocStampsAfterAnsweringThePreviousOpening) {
  DocContent content = content_of({"One.", "Two."});
  // A zero-length bullet span at 0 must come back unchanged in the answer.
  content.chunks[0].omitted.push_back(Omitted{0, 0, "•", "bullet"});
  add(doc("l1"), content);
  const std::string stored = s_.dir.read("docs/0/l1.json");

  Json first = call_ok("get_doc", Json{{"docId", "l1"}});
  // The first opening answers with the stamp that existed before it, which was none.
  EXPECT_TRUE(first["meta"]["lastOpenedAt"].is_null());
  EXPECT_EQ(first["toc"], Json::parse(R"([{"level":1,"title":"Head","chunk":0}])"));
  EXPECT_EQ(first["chunks"][0]["omitted"],
            Json::parse(R"([{"at":0,"len":0,"s":"•","kind":"bullet"}])"));
  // The raw answer starts with meta, and meta starts with id.
  EXPECT_TRUE(s_.call("get_doc", R"({"docId":"l1"})")->starts_with(R"({"meta":{"id":"l1",)"));

  Json listed = call_ok("list_docs", Json::object());
  // After that opening the listed entry carries a stamp in UTC to the second.
  const std::string stamped = listed[0]["lastOpenedAt"];
  EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  Json second = call_ok("get_doc", Json{{"docId", "l1"}});
  EXPECT_TRUE(second["meta"]["lastOpenedAt"].is_string());
  EXPECT_EQ(s_.dir.read("docs/0/l1.json"), stored);  // the content file is only read
}

// slug copies the pattern before the pattern is moved out, so the order of these two lines
// matters.
Artifact rule(std::string pattern, std::string replacement, std::int64_t visible) {
  Artifact a;
  a.slug = pattern;
  a.pattern = std::move(pattern);
  a.replacement = std::move(replacement);
  a.visible = visible;
  return a;
}

// The speech rules that cut visibly mark their stretches after the stored spans; the others
// (hidden, or replacing with text) mark nothing. The content file is never written.
TEST_F(LibraryTest, GetDocMarksWhatVisibleCutRulesTakeOut) {
  ArtifactSet set;
  set.rev = "1";
  // The rules are a parenthesized "англ." note, bracketed digits, a hidden cut, a replacement with
  // text, and "x*", which finds only empty matches in these texts.
  set.artifacts = {rule(R"(\(англ\. [^)]*\))", "", 1), rule(R"(\[\d+\])", "", 1),
                   rule("Слово", "", 0), rule("здесь", "тут", 1), rule("x*", "", 1)};
  ASSERT_TRUE(write_json_file(s_.dir.path() / "artifacts.json", artifact_set_to_json(set)));
  DocContent content = content_of({"• Слово (англ. word)[1] здесь", "Нет", "\U0001F600[2]"});
  content.chunks[0].omitted.push_back(Omitted{0, 0, "• ", "bullet"});
  // The bullet prefix is taken out of the text and recorded as a stored span, so mark offsets
  // count from "Слово".
  content.chunks[0].text.erase(0, std::string("• ").size());
  add(doc("l1"), content);
  const std::string stored = s_.dir.read("docs/0/l1.json");

  Json chunks = call_ok("get_doc", Json{{"docId", "l1"}})["chunks"];
  // The note and "[1]" are adjacent: 6 is "Слово " and 15 is the 12 characters of "(англ. word)"
  // plus 3 for "[1]", given as one cut after the bullet span.
  EXPECT_EQ(chunks[0]["omitted"], Json::parse(R"([{"at":0,"len":0,"s":"• ","kind":"bullet"},
                                                  {"at":6,"len":15,"s":"","kind":"cut"}])"));
  // "Нет" matches no rule, so the array is empty rather than absent.
  EXPECT_EQ(chunks[1]["omitted"], Json::array());
  // The emoji counts as 2 here, so mark offsets are in UTF-16 code units, unlike the character
  // counts in nChars.
  EXPECT_EQ(chunks[2]["omitted"], Json::parse(R"([{"at":2,"len":3,"s":"","kind":"cut"}])"));
  EXPECT_EQ(s_.dir.read("docs/0/l1.json"), stored);
}

// A long book is marked by several threads at once: every chunk gets its own marks, in place.
TEST_F(LibraryTest, GetDocMarksEveryChunkOfALongBook) {
  ArtifactSet set;
  set.rev = "1";
  // The same pattern five times still gives one mark per chunk; only the last rule has its own
  // slug.
  for (int i = 0; i < 5; ++i) set.artifacts.push_back(rule(R"(\[\d+\])", "", 1));
  set.artifacts.back().slug = "last";
  ASSERT_TRUE(write_json_file(s_.dir.path() / "artifacts.json", artifact_set_to_json(set)));
  std::vector<std::string> texts;
  for (int i = 0; i < 6000; ++i)
    texts.push_back(std::string(i % 7, 'x') + "[" + std::to_string(i) + "]");
  add(doc("l1"), content_of(texts));

  Json chunks = call_ok("get_doc", Json{{"docId", "l1"}})["chunks"];
  ASSERT_EQ(chunks.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Json want = {
        {{"at", i % 7}, {"len", texts[i].size() - i % 7}, {"s", ""}, {"kind", "cut"}}};
    // ASSERT stops at the first wrong chunk instead of reporting thousands.
    ASSERT_EQ(chunks[i]["omitted"], want) << i;
  }
}

// Opening documents while the settings and the rule set change under it: every opening answers
// with the marks of one rule set or another (run under the thread sanitizer).
TEST_F(LibraryTest, GetDocWhileTheRulesChange) {
  test::FakeService service;
  ArtifactSet set;
  set.rev = "2";
  set.artifacts = {rule(R"(\[\d+\])", "", 1)};
  // The service's rule set cuts bracketed digits, so a synced set produces the mark checked below.
  service.on("artifacts", test::FakeReply::json(to_compact_json(artifact_set_to_json(set))));
  state().inner.lock()->settings.server_url = service.url();
  add(doc("l1"), content_of({"Слово[1] здесь", "Нет"}));
  std::atomic<bool> stop{false};
  // Each round syncs the rules and rewrites the settings with a different voice language and
  // opt-in list, so both change while openings run.
  std::thread changer([&] {
    for (int i = 0; i < 20; ++i) {
      (void)s_.call("artifacts_sync");
      Json settings = Json::parse(*s_.call("get_settings"));
      settings["voiceLang"] = i % 2 ? "en-US" : "ru-RU";
      settings["artifactOptIn"] = Json::array({std::to_string(i)});
      ASSERT_TRUE(s_.call("set_settings", Json{{"settings", settings}}.dump()));
    }
    stop = true;
  });
  while (!stop) {
    Json chunks = call_ok("get_doc", Json{{"docId", "l1"}})["chunks"];
    const Json& marks = chunks[0]["omitted"];
    // "Слово" is 5 units, so "[1]" gives at 5 and len 3; an empty array means no set was in effect
    // for that opening.
    EXPECT_TRUE(marks.empty() || marks == Json::parse(R"([{"at":5,"len":3,"s":"","kind":"cut"}])"))
        << marks.dump();
  }
  changer.join();
}

TEST_F(LibraryTest, GetDocOfUnknownOrBrokenDocuments) {
  add(doc("gone"));
  // The stamp on gone lets the case see whether a failed opening changes it.
  state().inner.lock()->index.docs.back().last_opened_at = "2020-01-01T00:00:00Z";
  add(doc("../settings"), content_of({"x"}));
  // A real settings.json exists so that a lookup following ".." out of the documents folder could
  // find a file; get_doc still answers not_found.
  s_.dir.write("settings.json", "{}");
  state().save();
  const std::string index = index_file();

  EXPECT_EQ(call_error("get_doc", Json{{"docId", "nope"}}), "not_found");
  EXPECT_EQ(call_error("get_doc", Json{{"docId", "../settings"}}), "not_found");
  EXPECT_EQ(call_error("get_doc", Json{{"docId", "gone"}}), "doc_content_missing");
  // None of the three failures saved the index or stamped gone.
  EXPECT_EQ(index_file(), index);
}

TEST_F(LibraryTest, RenameTrimsAndMarksTheTitleCustom) {
  add(doc("l1"));
  state().save();
  const std::string before = index_file();
  // No-break space, tab and ideographic space are all trimmed, so each of these titles is blank.
  for (const char* blank : {"", "   ", "\u00A0\t\u3000"}) {
    EXPECT_EQ(call_error("rename_doc", Json{{"docId", "l1"}, {"title", blank}}), "bad_name");
  }
  EXPECT_EQ(index_file(), before);
  EXPECT_EQ(call_error("rename_doc", Json{{"docId", "../settings"}, {"title", "x"}}), "not_found");

  // Leading spaces and the trailing space and newline are trimmed.
  Json meta = call_ok("rename_doc", Json{{"docId", "l1"}, {"title", "  New \n"}});
  EXPECT_EQ(meta["title"], "New");
  EXPECT_EQ(meta["titleCustom"], true);
  EXPECT_EQ(read_index(index_file())->docs[0].title, "New");
}

TEST_F(LibraryTest, CategoryProgressAndDeleteOfUnknownIdsAnswerTrue) {
  add(doc("l1"), content_of({"x"}));
  // Unknown ids, including one with "..", answer true and change nothing.
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"set_doc_category", Json{{"docId", "nope"}, {"categoryId", "c1"}}},
           {"save_progress", Json{{"docId", "nope"}, {"chunk", 3}, {"sec", 1}}},
           {"delete_doc", Json{{"docId", "nope"}, {"alsoRemote", true}}},
           {"delete_doc", Json{{"docId", "../settings"}, {"alsoRemote", false}}},
       }) {
    EXPECT_EQ(call_ok(name, args), Json(true)) << name;
  }
  EXPECT_EQ(read_index(index_file())->docs, state().inner.lock()->index.docs);  // still saved
  EXPECT_TRUE(fs::exists(doc_content_path(state(), "l1")));

  // The largest 32-bit chunk number is stored without being cut short.
  EXPECT_EQ(call_ok("save_progress", Json{{"docId", "l1"}, {"chunk", 4294967295u}, {"sec", 12}}),
            Json(true));
  EXPECT_EQ(call_ok("set_doc_category", Json{{"docId", "l1"}, {"categoryId", "c9"}}), Json(true));
  auto saved = read_index(index_file())->docs[0];
  EXPECT_EQ(saved.progress_chunk, 4294967295u);
  EXPECT_EQ(saved.progress_sec, 12.0);
  EXPECT_EQ(saved.category_id, "c9");
  // Leaving out categoryId clears the category.
  EXPECT_EQ(call_ok("set_doc_category", Json{{"docId", "l1"}}), Json(true));
  EXPECT_EQ(read_index(index_file())->docs[0].category_id, std::nullopt);
}

TEST_F(LibraryTest, DeleteRemovesEveryEntryAndOnlyItsOwnFiles) {
  add(doc("l1"), content_of({"x"}));
  add(doc("l2"), content_of({"y"}));
  add(doc("l1"));  // a duplicate entry goes too
  // Damaged entries: their names would lead out of the documents folder.
  const fs::path outside = s_.dir.write("docs/victim.json", "keep");
  const fs::path outside_ext = s_.dir.write("docs/0/x/keep", "keep");
  DocMeta bad = doc("../victim");
  state().inner.lock()->index.docs.push_back(bad);
  DocMeta bad_ext = doc("l3");
  bad_ext.ext = "/../x/keep";
  state().inner.lock()->index.docs.push_back(bad_ext);

  // Deleting l1 removes both of its entries.
  for (const char* id : {"l1", "../victim", "l3"})
    EXPECT_EQ(call_ok("delete_doc", Json{{"docId", id}, {"alsoRemote", false}}), Json(true));
  auto saved = read_index(index_file());
  ASSERT_EQ(saved->docs.size(), 1u);
  EXPECT_EQ(saved->docs[0].id, "l2");
  EXPECT_FALSE(fs::exists(doc_content_path(state(), "l1")));
  EXPECT_FALSE(fs::exists(doc_original_path(state(), "l1", "txt")));
  EXPECT_TRUE(fs::exists(doc_content_path(state(), "l2")));
  // Neither damaged entry reached files outside its own names.
  EXPECT_EQ(test::TempDir::read_file(outside), "keep");
  EXPECT_EQ(test::TempDir::read_file(outside_ext), "keep");

  // A deleted document stays deleted.
  EXPECT_EQ(call_error("get_doc", Json{{"docId", "l1"}}), "not_found");
  // Saving progress for a deleted id still answers true but brings back neither entry nor file.
  EXPECT_EQ(call_ok("save_progress", Json{{"docId", "l1"}, {"chunk", 1}, {"sec", 0}}), Json(true));
  EXPECT_EQ(read_index(index_file())->docs.size(), 1u);
  EXPECT_FALSE(fs::exists(doc_content_path(state(), "l1")));
}

// Changes to a linked document are repeated on the service; the local change stands whatever
// it answers.
TEST_F(LibraryTest, LinkedChangesAreMirroredOnlyWhenTheyCan) {
  test::FakeService service;
  // Renames and category changes succeed on the service, while the delete fails with 500.
  service.on("PUT", "docs/42", test::FakeReply::json(R"({"doc":{"id":42}})"));
  service.on("DELETE", "docs/42", test::FakeReply::error(500, "boom"));
  DocMeta linked = doc("r42");
  linked.remote_id = 42;
  add(linked, content_of({"x"}));
  add(doc("l1"), content_of({"y"}));

  // Signed out: nothing is sent.
  state().inner.lock()->settings.server_url = service.url();
  call_ok("rename_doc", Json{{"docId", "r42"}, {"title", "A"}});
  call_ok("set_doc_category", Json{{"docId", "r42"}, {"categoryId", "12"}});
  EXPECT_TRUE(service.requests().empty());

  sign_in(service.url());
  struct Case {
    const char* command;
    Json args;
    const char* body;  // nullptr: nothing sent
  };
  const Case cases[] = {
      {"rename_doc", Json{{"docId", "r42"}, {"title", " Новое "}}, R"({"title":"Новое"})"},
      {"rename_doc", Json{{"docId", "l1"}, {"title", "B"}}, nullptr},
      {"set_doc_category", Json{{"docId", "r42"}, {"categoryId", "12"}}, R"({"category_id":12})"},
      {"set_doc_category", Json{{"docId", "r42"}, {"categoryId", "-5"}}, R"({"category_id":-5})"},
      {"set_doc_category", Json{{"docId", "r42"}, {"categoryId", "+7"}}, R"({"category_id":7})"},
      {"set_doc_category", Json{{"docId", "r42"}, {"categoryId", "c123"}}, nullptr},
      {"set_doc_category", Json{{"docId", "r42"}, {"categoryId", ""}}, nullptr},
      {"set_doc_category", Json{{"docId", "r42"}, {"categoryId", nullptr}}, nullptr},
      {"set_doc_category", Json{{"docId", "l1"}, {"categoryId", "12"}}, nullptr},
      {"delete_doc", Json{{"docId", "r42"}, {"alsoRemote", false}}, nullptr},
  };
  for (const auto& c : cases) {
    service.clear_requests();
    call_ok(c.command, c.args);
    auto seen = service.requests();
    if (c.body == nullptr) {
      EXPECT_TRUE(seen.empty()) << c.command << " " << c.args.dump();
      continue;
    }
    ASSERT_EQ(seen.size(), 1u) << c.command << " " << c.args.dump();
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].route, "docs/42");
    EXPECT_EQ(seen[0].authorization, "Bearer tok");
    EXPECT_EQ(seen[0].body, c.body);
  }
  EXPECT_EQ(state().find_doc_meta("r42"), std::nullopt);  // alsoRemote false still deletes

  // The delete goes first; its failure does not stop the local removal.
  add(linked, content_of({"x"}));
  service.clear_requests();
  call_ok("delete_doc", Json{{"docId", "r42"}, {"alsoRemote", true}});
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].method, "DELETE");
  EXPECT_EQ(service.requests()[0].route, "docs/42");
  EXPECT_EQ(state().find_doc_meta("r42"), std::nullopt);
}

TEST_F(LibraryTest, ServiceFailuresLeaveTheLocalChange) {
  DocMeta linked = doc("r42");
  linked.remote_id = 42;
  add(linked);
  // Requests to this address fail, yet each command answers with its local change.
  sign_in("http://127.0.0.1:1");
  Json meta = call_ok("rename_doc", Json{{"docId", "r42"}, {"title", "Kept"}});
  EXPECT_EQ(meta["title"], "Kept");
  call_ok("set_doc_category", Json{{"docId", "r42"}, {"categoryId", "3"}});
  EXPECT_EQ(state().find_doc_meta("r42")->category_id, "3");
}

// An account switch while a list or an opening is under way: the counts and the stamp found
// for one account never land on the other account's entry of the same id.
TEST_F(LibraryTest, RepairAndStampStayWithTheirAccount) {
  // A long content file keeps each call busy between its two holds of the lock.
  add(doc("l1"), content_of(std::vector<std::string>(5000, "abc")));
  // Account 1 has its own l1 with zero counts and no stamp.
  s_.dir.write(test::index_file(state(), 1), R"({"docs":[{"id":"l1"}]})");
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (int i = 0; i < 50; ++i) {
      // Each round signs in as account 1 and then signs out, swapping the library under the
      // running calls.
      switch_user_library(state(), "t", Json{{"id", 1}});
      switch_user_library(state(), std::nullopt, nullptr);
    }
    stop = true;
  });
  while (!stop) {
    (void)s_.call("list_docs");
    (void)s_.call("get_doc", R"({"docId":"l1"})");
  }
  switcher.join();
  auto other = load_index(s_.dir.path() / test::index_file(state(), 1));
  ASSERT_TRUE(other);
  ASSERT_EQ(other->docs.size(), 1u);
  // Account 0's repair and stamp did not land on account 1's entry of the same id.
  EXPECT_EQ(other->docs[0].n_chars, 0u);
  EXPECT_EQ(other->docs[0].last_opened_at, std::nullopt);
}

// Deleting a document while it is opened, listed and its progress saved: every call answers,
// and once the delete is done nothing brings the entry or its files back.
TEST_F(LibraryTest, DeleteRacingOtherCommands) {
  // Several rounds, since the threads interleave differently each time.
  for (int round = 0; round < 5; ++round) {
    add(doc("l1"), content_of({"abc", "def"}));
    std::vector<std::thread> threads;
    threads.emplace_back(
        [&] { EXPECT_TRUE(s_.call("delete_doc", R"({"docId":"l1","alsoRemote":true})")); });
    threads.emplace_back([&] {
      auto r = s_.call("get_doc", R"({"docId":"l1"})");
      // While the delete runs the files go before the entry.
      if (!r) {
        EXPECT_TRUE(r.error() == "not_found" || r.error() == "doc_content_missing") << r.error();
      }
    });
    threads.emplace_back(
        [&] { EXPECT_TRUE(s_.call("save_progress", R"({"docId":"l1","chunk":1,"sec":2})")); });
    threads.emplace_back([&] { EXPECT_TRUE(s_.call("list_docs")); });
    for (auto& t : threads) t.join();
    // After all threads finish, the entry and both files are gone whatever order they ran in.
    EXPECT_EQ(state().find_doc_meta("l1"), std::nullopt);
    EXPECT_FALSE(fs::exists(doc_content_path(state(), "l1")));
    EXPECT_FALSE(fs::exists(doc_original_path(state(), "l1", "txt")));
    EXPECT_EQ(call_error("get_doc", Json{{"docId", "l1"}}), "not_found");
  }
}

}  // namespace
}  // namespace zelt
