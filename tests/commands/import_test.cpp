#include "commands/import.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "commands/dispatch.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"
#include "state/library_names.hpp"
#include "support/held_open.hpp"
#include "support/pdf_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/token_protectors.hpp"
#include "util/json.hpp"
#include "util/page_path.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

class ImportTest : public ::testing::Test {
 protected:
  ImportTest()
      : state_(AppState::load(data_.path(), "0.5.0", std::make_shared<test::FakeTokenProtector>())
                   .value()),
        ctx_{state_, nullptr} {}

  Json import_ok(const fs::path& path, bool upload = false) {
    auto r = import_doc(ctx_, path.string(), std::nullopt, upload);
    EXPECT_TRUE(r) << r.error();
    return r ? *parse_json_strict(r->text) : Json();
  }

  test::TempDir data_;
  test::TempDir src_;
  std::shared_ptr<AppState> state_;
  CommandContext ctx_;
};

TEST_F(ImportTest, RussianTextGivesExactContentFile) {
  Json meta = import_ok(test::test_data("parse/import/ru.txt"));
  const std::string id = meta["id"];
  EXPECT_EQ(meta["title"], "Глава 1");
  EXPECT_EQ(meta["ext"], "txt");
  EXPECT_EQ(meta["nChunks"], 4);
  EXPECT_EQ(meta["nChars"], 74);  // characters, not bytes
  EXPECT_TRUE(meta["remoteId"].is_null());
  EXPECT_TRUE(meta["lastOpenedAt"].is_null());

  const std::string content = test::TempDir::read_file(state_->docs_dir() / (id + ".json"));
  EXPECT_EQ(content, R"({
  "toc": [
    {
      "level": 1,
      "title": "Глава 1",
      "chunk": 0
    },
    {
      "level": 1,
      "title": "Глава 2",
      "chunk": 2
    }
  ],
  "chunks": [
    {
      "i": 0,
      "text": "Глава 1",
      "skip": false,
      "heading": 0,
      "omitted": []
    },
    {
      "i": 1,
      "text": "Это первое предложение. Это второе предложение!",
      "skip": false,
      "heading": 0,
      "omitted": []
    },
    {
      "i": 2,
      "text": "Глава 2",
      "skip": false,
      "heading": 0,
      "omitted": []
    },
    {
      "i": 3,
      "text": "Ссылка здесь.",
      "skip": false,
      "heading": 0,
      "omitted": [
        {
          "at": 7,
          "len": 0,
          "s": "http://example.com ",
          "kind": "cut"
        }
      ]
    }
  ]
})");
  // The original is stored byte for byte beside it, and the index knows the document.
  EXPECT_EQ(test::TempDir::read_file(state_->docs_dir() / (id + ".txt")),
            test::TempDir::read_file(test::test_data("parse/import/ru.txt")));
  auto stored = state_->find_doc_meta(id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->n_chars, 74u);
}

TEST_F(ImportTest, EnglishTextWithCrLfLinesAndAnEmail) {
  Json meta = import_ok(test::test_data("parse/import/en.txt"));
  EXPECT_EQ(meta["title"], "The Title");
  EXPECT_EQ(meta["nChunks"], 3);
  EXPECT_EQ(meta["nChars"], 65);
  auto content = load_doc_content(state_->docs_dir() / (meta["id"].get<std::string>() + ".json"));
  ASSERT_TRUE(content);
  ASSERT_EQ(content->toc.size(), 1u);
  EXPECT_EQ(content->toc[0], (TocEntry{1, "1. Introduction", 1}));
  ASSERT_EQ(content->chunks.size(), 3u);
  EXPECT_EQ(content->chunks[2].text, "Short body line one. Contact me at today.");
  ASSERT_EQ(content->chunks[2].omitted.size(), 1u);
  EXPECT_EQ(content->chunks[2].omitted[0], (Omitted{35, 0, "john@example.org ", "cut"}));
}

TEST_F(ImportTest, MetaKeysInIndexOrder) {
  auto r = import_doc(ctx_, test::test_data("parse/import/en.txt").string(), "c1", false);
  ASSERT_TRUE(r);
  std::vector<std::string> keys;
  auto ordered = parse_json_strict_ordered(r->text);
  for (auto& [k, v] : ordered->items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "remoteId", "title", "author", "ext", "size", "addedAt",
                                      "categoryId", "progressChunk", "progressSec", "audioReady",
                                      "lastOpenedAt", "titleCustom", "nChars", "nChunks"}));
  EXPECT_EQ((*ordered)["categoryId"], "c1");
  EXPECT_TRUE(std::regex_match((*ordered)["addedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST_F(ImportTest, FailuresLeaveNothingBehind) {
  struct Case {
    std::string name;
    std::string error;
  };
  fs::create_directories(src_.path() / "folder.txt");
  const Case cases[] = {
      {"missing.txt", "file_not_found"},
      {"folder.txt", "file_not_found"},
      {"notes.xyz", "unsupported_format: .xyz"},
      {"noext", "unsupported_format: ."},
      {"archive.tar.GZ", "unsupported_format: .gz"},
  };
  src_.write("notes.xyz", "x");
  src_.write("noext", "x");
  src_.write("archive.tar.GZ", "x");
  for (const Case& c : cases) {
    auto r = import_doc(ctx_, (src_.path() / c.name).string(), std::nullopt, false);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // A failed parse removes its stored copy; nothing reaches the index.
  EXPECT_TRUE(!fs::exists(state_->docs_dir()) || fs::is_empty(state_->docs_dir()));
  EXPECT_TRUE(state_->inner.lock()->index.docs.empty());
}

// A file that comes to stand under one of the new document's names while the source is read
// (held with a file lease where the import opens it; each name in turn, so that the other one is
// moved in first at least once and must go back): the import fails, that file is not touched,
// and nothing of the import is left, named or not.
TEST_F(ImportTest, ANameTakenMeanwhileFailsTheImportAndKeepsWhatStandsThere) {
  const fs::path source = src_.write("book.txt", "A short book.\n");
  for (const char* taken : {".txt", ".json"}) {
    SCOPED_TRACE(taken);
    std::string stray;
    Result<JsonText> reply;
    {
      test::HeldOpen lease(source);
      if (!lease.leased) GTEST_SKIP() << "no file lease: " << std::strerror(lease.error);
      auto import = std::async(std::launch::async, [&] {
        return import_doc(ctx_, source.string(), std::nullopt, false);
      });
      ASSERT_TRUE(lease.opener_waiting()) << "the import did not open its source";
      // The staging folder ".<id>.<n>.part" is there by now and names the id.
      for (const auto& e : fs::directory_iterator(state_->docs_dir())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".l") && name.ends_with(".part"))
          stray = name.substr(1, name.find('.', 1) - 1) + taken;
      }
      if (!stray.empty()) std::ofstream(state_->docs_dir() / stray) << "the user's own";
      lease.release();
      reply = import.get();
    }
    ASSERT_FALSE(stray.empty()) << "no staging folder";
    ASSERT_FALSE(reply) << reply->text;
    EXPECT_TRUE(reply.error().starts_with("cannot move")) << reply.error();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(state_->docs_dir()))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{stray});
    EXPECT_EQ(test::TempDir::read_file(state_->docs_dir() / stray), "the user's own");
    EXPECT_TRUE(state_->inner.lock()->index.docs.empty());
    const fs::path index = index_file_path(data_.path(), state_->current_library());
    EXPECT_TRUE(read_index(test::TempDir::read_file(index))->docs.empty());
    fs::remove(state_->docs_dir() / stray);
  }
}

TEST_F(ImportTest, UploadWithoutSessionFailsButKeepsTheDocument) {
  auto r = import_doc(ctx_, test::test_data("parse/import/en.txt").string(), std::nullopt, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not_logged_in");
  ASSERT_EQ(state_->inner.lock()->index.docs.size(), 1u);
}

TEST_F(ImportTest, UpperCaseExtensionAndEmptyTitleFallsBackToTheFileName) {
  src_.write("Report.TXT", "   \n\n  ");
  Json meta = import_ok(src_.path() / "Report.TXT");
  EXPECT_EQ(meta["ext"], "txt");
  EXPECT_EQ(meta["title"], "Report");  // not the stored copy's stem, which is the id
  EXPECT_EQ(meta["nChunks"], 0);
  EXPECT_TRUE(fs::exists(state_->docs_dir() / (meta["id"].get<std::string>() + ".txt")));
}

TEST_F(ImportTest, PdfWithoutATitleOfItsOwnIsNamedAfterItsSourceFile) {
  std::string content;
  for (int line = 0; line < 20; ++line)
    content += test::show_text("/F1", 10, "1 0 0 1 72 " + std::to_string(700 - 14 * line),
                               "(and so the story goes on, line after line,)");
  src_.write("field-notes_2024.pdf", test::simple_pdf({{content}}));
  Json meta = import_ok(src_.path() / "field-notes_2024.pdf");
  EXPECT_EQ(meta["title"], "Field notes 2024");  // not the stored copy's id, tidied
  ASSERT_TRUE(reprocess_doc(ctx_, meta["id"].get<std::string>()));
  EXPECT_EQ(state_->inner.lock()->index.docs.at(0).title, "Field notes 2024");
}

TEST_F(ImportTest, StoredFilesAreTheUsersAloneWhateverTheSourceModeOrUmask) {
  const mode_t old_umask = ::umask(022);
  const auto source = src_.write("open.txt", "Words for everyone.");
  ::chmod(source.c_str(), 04755);  // setuid and world-readable
  Json meta = import_ok(source);
  ::umask(old_umask);
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const fs::path docs = state_->docs_dir();
  EXPECT_EQ(mode_of(docs / (meta["id"].get<std::string>() + ".txt")), 0600u);
  EXPECT_EQ(mode_of(docs / (meta["id"].get<std::string>() + ".json")), 0600u);
  for (fs::path dir = docs; dir != data_.path(); dir = dir.parent_path())
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
}

TEST_F(ImportTest, FileOverTheSizeLimitIsRefusedBeforeCopying) {
  const auto big = src_.write("huge.txt", "");
  fs::resize_file(big, kMaxImportBytes + 1);  // sparse: no disk space taken
  auto r = import_doc(ctx_, big.string(), std::nullopt, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "file_too_large");
  EXPECT_TRUE(!fs::exists(state_->docs_dir()) || fs::is_empty(state_->docs_dir()));
}

// The file dialog hands over a name that is not UTF-8 as a URI of its bytes: the command
// bridge (JSON) can carry it, and the file is found.
TEST_F(ImportTest, FileNameThatIsNotUtf8IsImported) {
  const auto source = src_.write("caf\xE9 notes.txt", "Words in a file with an old name.");
  const std::string arg = path_for_page(source.native());
  auto r = invoke_blocking(ctx_, "import_doc",
                           Json{{"path", arg}, {"categoryId", nullptr}, {"upload", false}}.dump());
  ASSERT_TRUE(r) << r.error();
  Json meta = *parse_json_strict(*r);
  EXPECT_EQ(meta["title"], "caf\uFFFD notes");
  EXPECT_EQ(state_->inner.lock()->index.docs.size(), 1u);
}

// A file named .pdf that does not start as a PDF is refused from its first bytes, before it is
// copied or handed to the library (which would search a gigabyte of zeros for a minute and a
// half); a header after some leading junk is still a PDF.
TEST_F(ImportTest, PdfWithoutItsHeaderIsRefusedBeforeCopying) {
  const std::string pdf = test::simple_pdf(
      {{test::show_text("/F1", 12, "1 0 0 1 72 700", "(A page of plain words.)")}});
  const auto zeros = src_.write("zeros.pdf", "");
  fs::resize_file(zeros, kMaxImportBytes);  // sparse: no disk space taken
  src_.write("late.pdf", std::string(1030, ' ') + pdf);
  src_.write("html.pdf", "<!DOCTYPE html><html><body>Sign in</body></html>");
  for (const char* name : {"zeros.pdf", "late.pdf", "html.pdf"}) {
    auto r = import_doc(ctx_, (src_.path() / name).string(), std::nullopt, false);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "PDF error: not a PDF file") << name;
    EXPECT_TRUE(!fs::exists(state_->docs_dir()) || fs::is_empty(state_->docs_dir())) << name;
  }
  src_.write("junk-first.pdf", std::string(1000, ' ') + pdf);
  EXPECT_EQ(import_ok(src_.path() / "junk-first.pdf")["nChunks"], 1);
}

// One damaged page does not fail the document: the others are read and the reply names the
// page the library could not give, by its place in the document.
TEST_F(ImportTest, PdfWithADamagedPageKeepsTheOtherPages) {
  std::vector<test::PdfPageSpec> pages;
  for (const char* words : {"(First page words.)", "(Second page words.)", "(Third page words.)"})
    pages.push_back({test::show_text("/F1", 12, "1 0 0 1 72 700", words)});
  src_.write("torn.pdf", test::with_missing_page(test::simple_pdf(pages), 1));
  Json meta = import_ok(src_.path() / "torn.pdf");
  EXPECT_EQ(meta["unreadablePages"], Json::array({2}));
  auto content = load_doc_content(state_->docs_dir() / (meta["id"].get<std::string>() + ".json"));
  ASSERT_TRUE(content);
  std::string text;
  for (const auto& chunk : content->chunks) text += chunk.text + "|";
  EXPECT_EQ(text, "First page words. Third page words.|");
  // A whole document's reply has no such key.
  src_.write("whole.pdf", test::simple_pdf(pages));
  EXPECT_FALSE(import_ok(src_.path() / "whole.pdf").contains("unreadablePages"));
}

TEST(NewLocalId, FormAndUniqueness) {
  std::string id = new_local_id("l");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(id, m, std::regex("l([0-9]+)([0-9a-f]{4})")));
  // The tail is the one the number-to-id form gives (its tails are pinned in the table below).
  EXPECT_EQ(id, format_local_id("l", std::stoull(m[1])));

  std::vector<std::string> ids(4000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) ids[t * 1000 + i] = new_local_id("c");
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(NewLocalId, NumberAndTailForms) {
  const unsigned __int128 above_64_bits = static_cast<unsigned __int128>(UINT64_MAX) + 1;
  const std::pair<unsigned __int128, const char*> cases[] = {
      {0, "l00000"},  // a clock before the epoch
      {65520, "l65520fff0"},
      {65521, "l655210000"},  // a multiple of 65521: four zeros
      {65521ull * 27000000000000ull,
       "l1769067000000000000"
       "0000"},
      {1765700000000000100ull,
       "l1765700000000000100"
       "d7c6"},
      {above_64_bits,
       "l18446744073709551616"
       "c5c1"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(format_local_id("l", n), want);
  EXPECT_EQ(format_local_id("c", 1), "c10001");
}

class ReprocessTest : public ImportTest {
 protected:
  // Reprocesses a freshly imported document whose stored original is a named pipe, so the parse
  // waits in the middle of the command while `meanwhile` runs. Answers the reply and whether
  // the content file is what it was before.
  std::pair<Result<JsonText>, bool> reprocess_with_pause(const std::function<void()>& meanwhile) {
    Json meta = import_ok(test::test_data("parse/import/en.txt"));
    const std::string id = meta["id"];
    const fs::path original = state_->docs_dir() / (id + ".txt");
    const fs::path content = state_->docs_dir() / (id + ".json");
    const std::string content_before = test::TempDir::read_file(content);
    fs::remove(original);
    EXPECT_EQ(::mkfifo(original.c_str(), 0600), 0);

    auto reply = std::async(std::launch::async, [&] { return reprocess_doc(ctx_, id); });
    {
      std::ofstream writer(original);  // opens once the parse has opened the pipe
      meanwhile();
      writer << "Some text that would make new chunks.\n";
    }
    auto r = reply.get();
    return {std::move(r), test::TempDir::read_file(content) == content_before};
  }
};

TEST_F(ReprocessTest, ReparsesWithCurrentSettingsAndKeepsCustomTitle) {
  Json meta = import_ok(test::test_data("parse/import/ru.txt"));
  const std::string id = meta["id"];
  {
    auto inner = state_->inner.lock();
    DocMeta& d = inner->index.docs[0];
    d.title = "Мой заголовок";
    d.title_custom = true;
    d.progress_chunk = 3;
    d.progress_sec = 1.5;
    d.audio_ready = true;
    inner->settings.skip.urls = false;
  }
  auto r = reprocess_doc(ctx_, id);
  ASSERT_TRUE(r) << r.error();
  Json payload = *parse_json_strict(r->text);
  EXPECT_EQ(payload["meta"]["title"], "Мой заголовок");
  EXPECT_EQ(payload["meta"]["progressChunk"], 0);
  EXPECT_EQ(payload["meta"]["progressSec"], 0.0);
  EXPECT_EQ(payload["meta"]["audioReady"], true);
  EXPECT_EQ(payload["chunks"][3]["text"], "Ссылка http://example.com здесь.");
  EXPECT_EQ(payload["meta"]["nChars"], 74 + 19);
  auto content = load_doc_content(state_->docs_dir() / (id + ".json"));
  ASSERT_TRUE(content);
  EXPECT_TRUE(content->chunks[3].omitted.empty());
}

TEST_F(ReprocessTest, TakesTheParsedTitleUnlessCustomAndRepeatsItself) {
  Json meta = import_ok(test::test_data("parse/import/ru.txt"));
  const std::string id = meta["id"];
  {
    auto inner = state_->inner.lock();
    DocMeta& d = inner->index.docs[0];
    d.title = "Старое";
    d.author = "Кто-то";
    d.last_opened_at = "2026-01-02T03:04:05Z";
    d.category_id = "c7";
  }
  auto first = reprocess_doc(ctx_, id);
  ASSERT_TRUE(first) << first.error();
  auto second = reprocess_doc(ctx_, id);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->text, second->text);  // nothing changed, nothing differs

  Json payload = *parse_json_strict(first->text);
  EXPECT_EQ(payload["meta"]["title"], "Глава 1");
  EXPECT_EQ(payload["meta"]["author"], "");
  EXPECT_EQ(payload["meta"]["lastOpenedAt"], "2026-01-02T03:04:05Z");
  EXPECT_EQ(payload["meta"]["categoryId"], "c7");
  EXPECT_EQ(payload["meta"]["addedAt"], meta["addedAt"]);
  EXPECT_EQ(payload["meta"]["nChunks"], meta["nChunks"]);
  // The reply carries the library entry as it now stands.
  std::string stored;
  serialize_doc_meta(*state_->find_doc_meta(id), stored);
  EXPECT_TRUE(first->text.starts_with("{\"meta\":" + stored + ",")) << first->text;
}

TEST_F(ReprocessTest, EmptyDocumentSucceedsWithEmptyContent) {
  src_.write("blank.txt", " \n\n \t\n");
  Json meta = import_ok(src_.path() / "blank.txt");
  const std::string id = meta["id"];
  {
    auto inner = state_->inner.lock();
    inner->index.docs[0].n_chars = 99;
    inner->index.docs[0].n_chunks = 9;
  }
  auto r = reprocess_doc(ctx_, id);
  ASSERT_TRUE(r) << r.error();
  Json payload = *parse_json_strict(r->text);
  EXPECT_EQ(payload["meta"]["title"], "blank");  // no title found: the name the import gave it
  EXPECT_EQ(payload["meta"]["nChars"], 0);
  EXPECT_EQ(payload["meta"]["nChunks"], 0);
  EXPECT_TRUE(r->text.ends_with(R"(,"toc":[],"chunks":[]})")) << r->text;
  EXPECT_EQ(test::TempDir::read_file(state_->docs_dir() / (id + ".json")),
            "{\n  \"toc\": [],\n  \"chunks\": []\n}");
}

TEST_F(ReprocessTest, UnknownOrVanishedDocumentIsNotFoundAndWritesNothing) {
  EXPECT_EQ(reprocess_doc(ctx_, "l404").error(), "not_found");
  EXPECT_EQ(reprocess_doc(ctx_, "../../etc/passwd").error(), "not_found");

  Json meta = import_ok(test::test_data("parse/import/en.txt"));
  const std::string id = meta["id"];
  fs::remove(state_->docs_dir() / (id + ".txt"));
  auto r = reprocess_doc(ctx_, id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  EXPECT_EQ(state_->find_doc_meta(id)->n_chunks, 3u);  // left as it was
}

TEST_F(ReprocessTest, DocumentRemovedDuringTheParseIsNotFoundAndGetsNoContent) {
  auto [r, content_kept] = reprocess_with_pause([&] { state_->inner.lock()->index.docs.clear(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not_found");
  EXPECT_TRUE(content_kept);
}

// A reprocess whose entry cannot be stored (its index cannot be written: here a folder in the
// way of the writer's temporary file) answers the writer's error and leaves the content the
// entry describes, with nothing of the new content beside it.
TEST_F(ReprocessTest, AnEntryThatCannotBeStoredLeavesTheContentItDescribes) {
  const fs::path blocker = with_json_tmp_extension(data_.path() / "index-0.json");
  DocMeta before;
  auto [r, content_kept] = reprocess_with_pause([&] {
    ASSERT_TRUE(state_->save_change([](StateInner& inner) {
      inner.index.docs.at(0).progress_chunk = 2;
      return true;
    }));
    before = state_->inner.lock()->index.docs.at(0).clone();
    fs::create_directories(blocker);
  });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Is a directory"), std::string::npos) << r.error();
  EXPECT_TRUE(content_kept);
  EXPECT_EQ(state_->inner.lock()->index.docs.at(0), before);
  fs::remove(blocker);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(state_->docs_dir()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{before.id + ".json", before.id + ".txt"}));
}

// An account switch while the parse runs leaves the first account's document as it was and
// touches nothing in the second account's library.
TEST_F(ReprocessTest, AccountSwitchDuringTheParseKeepsBothLibraries) {
  auto [r, content_kept] = reprocess_with_pause([&] {
    switch_user_library(*state_, "token", Json{{"id", 7}});
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error() == "not_found" || r.error() == "account_changed") << r.error();
  EXPECT_TRUE(content_kept);
  EXPECT_TRUE(state_->inner.lock()->index.docs.empty());
}

}  // namespace
}  // namespace zelt
