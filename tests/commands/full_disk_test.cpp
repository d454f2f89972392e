// Commands that change what the user asked for must say so when the change cannot be stored:
// on a full disk they fail with the system's message, keep memory as the files have it and
// leave no half-written or orphan file behind.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "api/server_category.hpp"
#include "artifacts/artifact_store.hpp"
#include "commands/categories.hpp"
#include "commands/import.hpp"
#include "parse/content.hpp"
#include "state/library_names.hpp"
#include "state/state_files.hpp"
#include "support/bundle_offer.hpp"
#include "support/command_state.hpp"
#include "support/dev_service.hpp"
#include "support/fake_service.hpp"
#include "support/library_files.hpp"
#include "support/speech_audio.hpp"
#include "support/zip_writer.hpp"
#include "util/json.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> names_under(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec))
    names.insert(fs::relative(it->path(), dir).string());
  return names;
}

// Fills the file system under `dir` until a write fails, then gives back `free_pages` pages.
void fill_up(const fs::path& dir, std::uintmax_t free_pages = 0) {
  const fs::path path = dir / "filler";
  {
    std::ofstream filler(path, std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  const std::uintmax_t pages = (fs::file_size(path) + 4095) / 4096;
  if (free_pages > 0) fs::resize_file(path, (pages - std::min(pages, free_pages)) * 4096);
}

// A tmpfs of `size` over `dir` for as long as the object lives, when the system allows it.
struct SmallTmpfs {
  fs::path dir;
  bool mounted;
  SmallTmpfs(fs::path where, const std::string& size)
      : dir(std::move(where)),
        mounted(::mount("tmpfs", dir.c_str(), "tmpfs", 0,
                        ("size=" + size + ",mode=0700").c_str()) == 0) {}
  ~SmallTmpfs() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
};

struct Library {
  fs::path data_dir;
  std::shared_ptr<AppState> state;
  CommandContext ctx;
  explicit Library(fs::path dir)
      : data_dir(std::move(dir)),
        state(AppState::load(data_dir, "0.5.0", std::make_shared<test::FakeTokenProtector>())
                  .value()),
        ctx{state, nullptr} {}
};

// Signs the library in as user 7 of the service.
void sign_in(Library& lib, const test::FakeService& service) {
  lib.state->inner.lock()->settings.server_url = service.url();
  switch_user_library(*lib.state, "s3cr3t", Json{{"id", 7}});
}

// A command run with its arguments once only `free_pages` pages are left free.
struct FullDiskRow {
  const char* command;
  Json args;
  std::uintmax_t free_pages;
};

// The two commands on a library whose next writes fail: each fails with `message` inside its
// error, and memory and files stay as they were.
void expect_nothing_changes(Library& lib, const fs::path& source, const std::string& message,
                            const fs::path& ignored_file) {
  const fs::path index_file = index_file_path(lib.data_dir, lib.state->inner.lock()->library);
  const std::string settings_before = read_file(lib.data_dir / "settings.json");
  const std::string index_before = read_file(index_file);
  auto files_before = names_under(lib.data_dir);
  files_before.erase(ignored_file.string());

  auto set = invoke_blocking(lib.ctx, "set_settings", R"({"settings":{"theme":"dark"}})");
  ASSERT_FALSE(set);
  EXPECT_NE(set.error().find(message), std::string::npos) << set.error();
  EXPECT_EQ(lib.state->settings().theme, "system");
  EXPECT_EQ(read_file(lib.data_dir / "settings.json"), settings_before);

  const std::size_t docs_before = lib.state->inner.lock()->index.docs.size();
  auto imported = import_doc(lib.ctx, source.string(), std::nullopt, false);
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().find(message), std::string::npos) << imported.error();
  EXPECT_EQ(lib.state->inner.lock()->index.docs.size(), docs_before);
  EXPECT_EQ(read_file(index_file), index_before);
  auto files_after = names_under(lib.data_dir);
  files_after.erase(ignored_file.string());
  EXPECT_EQ(files_after, files_before);
}

TEST(FullDisk, CommandsFailWithTheSystemsMessageAndChangeNothing) {
  test::TempDir mount_point, sources;
  const SmallTmpfs tmpfs(mount_point.path(), "256k");
  if (!tmpfs.mounted)
    GTEST_SKIP() << "cannot mount a small tmpfs here; the injected failure below covers this";

  Library lib(mount_point.path());
  const fs::path first = sources.write("first.txt", "A first book. It fits.");
  ASSERT_TRUE(import_doc(lib.ctx, first.string(), std::nullopt, false));
  fill_up(mount_point.path());
  expect_nothing_changes(lib, sources.write("second.txt", "A second book."),
                         "No space left on device", "filler");
}

// Every other command that changes the library, on a full disk: each answers the writer's
// error, and memory, the index file and the folder stay as they were (a clear of the audio cache
// keeps the audio whose flags it could not clear). A cloud download with room
// for its files but not for the index takes its files away again; an upload whose link cannot be
// stored deletes its new cloud copy, so that a retry does not make two.
TEST(FullDisk, LibraryCommandsAnswerTheWritersErrorAndChangeNothing) {
  test::TempDir mount_point, sources;
  const SmallTmpfs tmpfs(mount_point.path(), "512k");
  if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";

  test::FakeService service;
  Library lib(mount_point.path());
  sign_in(lib, service);
  auto imported = import_doc(lib.ctx, sources.write("first.txt", "A first book.").string(),
                             std::nullopt, false);
  ASSERT_TRUE(imported) << imported.error();
  const std::string doc = (*parse_json_strict(imported->text))["id"].get<std::string>();
  auto category = create_category(lib.ctx, "Sea");
  ASSERT_TRUE(category) << category.error();
  // Prepared audio, for this library and another account's: a clear of the cache that cannot
  // store the flags keeps it.
  ASSERT_TRUE(lib.state->save_change([](StateInner& inner) {
    inner.index.docs.at(0).audio_ready = true;
    return true;
  }));
  mount_point.write("audio/0a1b.mp3", "ID3 audio");
  mount_point.write(test::index_file(*lib.state, 5), R"({"docs":[{"id":"d1","audioReady":true}]})");
  const std::string cat = (*category)["id"].get<std::string>();
  service.on("POST", "docs", test::FakeReply::json(R"({"doc":{"id":17,"title":"x"}})"));
  const std::string cloud_text = "A book from the cloud.\n";
  service.on("GET", "docs/42",
             test::FakeReply::json(R"({"doc":{"id":42,"ext":"txt","title":"Cloud","size":)" +
                                   std::to_string(cloud_text.size()) + "}}"));
  test::FakeReply file = test::FakeReply::json(cloud_text);
  file.content_type = "application/octet-stream";
  service.on("docs/42/file", file);

  const FullDiskRow rows[] = {
      {"save_progress", {{"docId", doc}, {"chunk", 1}, {"sec", 2.5}}, 0},
      {"rename_doc", {{"docId", doc}, {"title", "Another"}}, 0},
      {"set_doc_category", {{"docId", doc}, {"categoryId", cat}}, 0},
      {"delete_doc", {{"docId", doc}, {"alsoRemote", false}}, 0},
      {"create_category", {{"name", "Harbour"}}, 0},
      {"rename_category", {{"id", cat}, {"name", "Shore"}}, 0},
      {"delete_category", {{"id", cat}}, 0},
      {"delete_local_audio", Json::object(), 0},
      {"upload_doc", {{"docId", doc}}, 0},
      {"download_cloud_doc", {{"remoteId", 42}, {"categoryId", nullptr}}, 0},
      {"download_cloud_doc", {{"remoteId", 42}, {"categoryId", nullptr}}, 2},
  };
  const fs::path index_file = lib.data_dir / test::index_file(*lib.state, 7);
  for (const FullDiskRow& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " with " + std::to_string(row.free_pages) +
                 " pages free");
    fill_up(mount_point.path(), row.free_pages);
    const Index index_before = lib.state->inner.lock()->index;
    const std::string file_before = read_file(index_file);
    const auto names_before = names_under(lib.data_dir);

    auto reply = invoke_blocking(lib.ctx, row.command, row.args.dump());
    ASSERT_FALSE(reply) << *reply;
    EXPECT_NE(reply.error().find("No space left on device"), std::string::npos) << reply.error();
    EXPECT_EQ(lib.state->inner.lock()->index, index_before);
    EXPECT_EQ(read_file(index_file), file_before);
    EXPECT_EQ(names_under(lib.data_dir), names_before);
  }
  const auto requests = service.requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const test::FakeRequest& r) {
    return r.method == "DELETE" && r.route == "docs/17";
  })) << "the unlinked cloud copy stays on the service";
}

// A save that fails part-way must change no file: a change writes only the files it touched, and
// a save of several writes every temporary file before it renames any. Shown on the two ways a
// command once failed with one file already replaced.
TEST(FullDisk, ASaveThatFailsPartWayChangesNoFile) {
  test::TempDir mount_point, sources;
  const SmallTmpfs tmpfs(mount_point.path(), "512k");
  if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const fs::path filler = mount_point.path() / "filler";

  {
    SCOPED_TRACE("a new server on the last free page of a first start (no index file yet)");
    // Once written to the settings while the index write failed and the command answered the
    // failure: the next start read the new server.
    const fs::path dir = mount_point.path() / "a";
    Library lib(dir);
    fill_up(mount_point.path(), 1);
    auto set = invoke_blocking(lib.ctx, "set_settings",
                               R"({"settings":{"serverUrl":"http://other.test:9"}})");
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(lib.state->settings().server_url, "http://other.test:9");
    EXPECT_NE(read_file(dir / "settings.json").find("http://other.test:9"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "index-0.json"));
    fs::remove(filler);
  }
  {
    SCOPED_TRACE("an import while the settings wait to be written and have no room");
    // Settings whose text this build writes otherwise (a compact file of many rules): the next
    // save that includes them rewrites them. The settings write that failed used to fail the
    // import after its index was replaced, naming a document whose files were then removed.
    const fs::path dir = mount_point.path() / "b";
    {
      Library first(dir);
      ASSERT_TRUE(
          import_doc(first.ctx, sources.write("first.txt", "One.").string(), std::nullopt, false));
    }
    Json settings = *parse_json_strict(read_file(dir / "settings.json"));
    for (int i = 0; i < 2000; ++i) settings["artifactOptIn"].push_back("rule-" + std::to_string(i));
    ASSERT_TRUE(write_json_text(dir / "settings.json", settings.dump()));
    const std::string settings_before = read_file(dir / "settings.json");
    Library lib(dir);
    fill_up(mount_point.path(), 3);
    auto imported =
        import_doc(lib.ctx, sources.write("second.txt", "Two.").string(), std::nullopt, false);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(read_file(dir / "settings.json"), settings_before);
    auto index = load_index(dir / "index-0.json");
    ASSERT_TRUE(index) << index.error();
    ASSERT_EQ(index->docs.size(), 2u);
    for (const DocMeta& d : index->docs) {
      EXPECT_TRUE(fs::exists(lib.state->docs_dir() / (d.id + ".txt"))) << d.id;
      EXPECT_TRUE(fs::exists(lib.state->docs_dir() / (d.id + ".json"))) << d.id;
    }
    fs::remove(filler);
  }
  {
    SCOPED_TRACE("a save of two files, the second without room");
    const fs::path dir = mount_point.path() / "c";
    Library lib(dir);
    ASSERT_TRUE(lib.state->save());
    const auto names_before = names_under(mount_point.path());
    const std::string settings_before = read_file(dir / "settings.json");
    const std::string index_before = read_file(dir / "index-0.json");
    {
      auto inner = lib.state->inner.lock();
      inner->settings.theme = "dark";
      for (int i = 0; i < 400; ++i) {
        DocMeta d;
        d.id = "l" + std::to_string(i);
        d.title = std::string(100, 'x');
        inner->index.docs.push_back(d);
      }
    }
    fill_up(mount_point.path(), 2);
    auto saved = lib.state->save();
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("No space left on device"), std::string::npos) << saved.error();
    EXPECT_NE(saved.error().find("index-0.json"), std::string::npos) << saved.error();
    EXPECT_EQ(read_file(dir / "settings.json"), settings_before);
    EXPECT_EQ(read_file(dir / "index-0.json"), index_before);
    auto names_after = names_under(mount_point.path());
    names_after.erase("filler");
    EXPECT_EQ(names_after, names_before);
  }
}

// The session file never keeps an account the user left: a sign-out, a sign-in or a registration
// whose session cannot be written removes it (removing needs no free space) and answers the
// writer's error; memory and the next start are signed out. Where no tmpfs can be mounted, a
// folder where the session's temporary file would go makes the write fail instead. A change of
// server that cannot be stored changes nothing: the session stays with its server.
TEST(FullDisk, ASessionThatCannotBeStoredNamesNoAccount) {
  test::TempDir mount_point, elsewhere;
  const SmallTmpfs tmpfs(mount_point.path(), "256k");
  test::FakeService service;
  const std::string signed_in = R"({"token":"tok-8","user":{"id":8,"email":"b@c.d"}})";
  service.on("auth/login", test::FakeReply::json(signed_in));
  service.on("auth/register", test::FakeReply::json(signed_in));
  service.on("auth/logout", test::FakeReply::json("{}"));
  service.on("GET", "categories", test::FakeReply::json(R"({"categories":[]})"));

  struct Row {
    const char* command;
    const char* args;
    bool kept;  // the session of account 7 stays
  };
  const Row rows[] = {
      {"logout", "{}", false},
      {"login", R"({"email":"b@c.d","password":"long enough"})", false},
      {"register", R"({"email":"b@c.d","password":"long enough","name":"B"})", false},
      {"set_settings", R"({"settings":{"serverUrl":"http://other.test"}})", true},
  };
  const Json signed_out = Json::parse(R"({"token":null,"user":null})");
  for (const bool full_disk : {true, false}) {
    if (full_disk && !tmpfs.mounted) continue;
    for (const Row& row : rows) {
      // Unchanged files need every write to fail: the whole disk full.
      if (row.kept && !full_disk) continue;
      SCOPED_TRACE(std::string(row.command) + (full_disk ? " on a full disk" : " injected"));
      const fs::path dir = (full_disk ? mount_point.path() : elsewhere.path()) / row.command;
      const fs::path blocker = with_json_tmp_extension(dir / "session.json");
      {
        Library lib(dir);
        lib.state->inner.lock()->settings.server_url = service.url();
        ASSERT_TRUE(switch_user_library(*lib.state, "tok-7", Json{{"id", 7}}));
        ASSERT_EQ(Json::parse(read_file(dir / "session.json"))["user"]["id"], 7);
        if (full_disk) {
          fill_up(mount_point.path());
        } else {
          fs::create_directories(blocker);
        }

        auto reply = invoke_blocking(lib.ctx, row.command, row.args);
        ASSERT_FALSE(reply) << *reply;
        EXPECT_NE(reply.error().find(full_disk ? "No space left on device" : "Is a directory"),
                  std::string::npos)
            << reply.error();
        if (row.kept) {
          EXPECT_EQ(Json::parse(read_file(dir / "session.json"))["user"]["id"], 7);
          EXPECT_EQ(lib.state->settings().server_url, service.url());
        } else if (fs::exists(dir / "session.json")) {
          // Signed out by a later save that found the page the removal freed.
          EXPECT_EQ(Json::parse(read_file(dir / "session.json")), signed_out);
        }
        EXPECT_EQ(lib.state->session_token(),
                  row.kept ? std::optional<std::string>("tok-7") : std::nullopt);
        EXPECT_EQ(lib.state->user_id.load(), row.kept ? 7u : 0u);
      }
      fs::remove(mount_point.path() / "filler");
      fs::remove_all(blocker);
      auto next =
          AppState::load(dir, "0.5.0", std::make_shared<test::FakeTokenProtector>()).value();
      EXPECT_EQ(next->user_id.load(), row.kept ? 7u : 0u);
      EXPECT_EQ(next->session_token().has_value(), row.kept);
      EXPECT_EQ(next->settings().server_url, service.url());
    }
  }
}

// "+ Category" whose category cannot be stored, against the stand-in service: the category the
// service made for it is taken back, so the next sign-in does not bring it in, and a second try
// once there is room leaves one category of that name, on the service and after a sign-in.
// Where no tmpfs can be mounted, a folder where the index's temporary file would go makes the
// write fail instead.
TEST(FullDisk, ACategoryThatCannotBeStoredIsNotLeftOnTheService) {
  test::DevService service({"--auto-confirm"});
  ASSERT_FALSE(service.base_url().empty());
  test::TempDir mount_point, elsewhere;
  const SmallTmpfs tmpfs(mount_point.path(), "512k");
  int account = 0;
  for (const bool full_disk : {true, false}) {
    if (full_disk && !tmpfs.mounted) continue;
    SCOPED_TRACE(full_disk ? "on a full disk" : "injected");
    const fs::path dir = (full_disk ? mount_point.path() : elsewhere.path()) / "library";
    const Json credentials = {{"email", "cat" + std::to_string(++account) + "@example.org"},
                              {"password", "long enough"}};
    const auto names_on_service = [&](AppState& state) {
      auto listed = api_list_categories(state, state.session_token().value_or(""));
      std::vector<std::string> names;
      for (const ServerCategory& c : listed.value_or(std::vector<ServerCategory>{}))
        names.push_back(c.name);
      return names;
    };
    const auto names_in = [](const Library& lib) {
      std::vector<std::string> names;
      for (const Category& c : lib.state->inner.lock()->index.categories) names.push_back(c.name);
      return names;
    };
    {
      Library lib(dir);
      lib.state->inner.lock()->settings.server_url = service.base_url();
      Json account_args = credentials;
      account_args["name"] = "Reader";
      ASSERT_TRUE(invoke_blocking(lib.ctx, "register", account_args.dump()));
      const fs::path blocker =
          with_json_tmp_extension(index_file_path(lib.data_dir, lib.state->inner.lock()->library));
      if (full_disk) {
        fill_up(mount_point.path());
      } else {
        fs::create_directories(blocker);
      }
      auto made = create_category(lib.ctx, "Harbour");
      ASSERT_FALSE(made) << made->dump();
      EXPECT_NE(made.error().find(full_disk ? "No space left on device" : "Is a directory"),
                std::string::npos)
          << made.error();
      EXPECT_EQ(names_in(lib), std::vector<std::string>{});
      EXPECT_EQ(names_on_service(*lib.state), std::vector<std::string>{});

      fs::remove(mount_point.path() / "filler");
      fs::remove_all(blocker);
      made = create_category(lib.ctx, "Harbour");
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(names_on_service(*lib.state), std::vector<std::string>{"Harbour"});
    }
    // The next start signs in again, and the sign-in brings the service's categories in.
    Library next(dir);
    ASSERT_TRUE(invoke_blocking(next.ctx, "login", credentials.dump()));
    EXPECT_EQ(names_in(next), std::vector<std::string>{"Harbour"});
    EXPECT_EQ(names_on_service(*next.state), std::vector<std::string>{"Harbour"});
  }
}

// Work that stores what the service sent, on a full disk: each says it stored nothing (the
// rule set's reply carries the writer's error, the others fail with it), leaves nothing behind
// in the data folder, and the document's audio stops at the first chunk the cache cannot take,
// so no further speech is made and counted against the day's allowance.
TEST(FullDisk, WhatTheServiceSentIsStoredOrNothingIs) {
  test::TempDir mount_point;
  const SmallTmpfs tmpfs(mount_point.path(), "512k");
  if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";

  test::FakeService service;
  Library lib(mount_point.path());
  sign_in(lib, service);
  DocContent content;
  for (const char* text : {"One.", "Two.", "Three.", "Four."}) {
    Chunk chunk;
    chunk.i = static_cast<std::uint32_t>(content.chunks.size());
    chunk.text = text;
    content.chunks.push_back(std::move(chunk));
  }
  ASSERT_TRUE(save_doc_content(doc_content_path(*lib.state, "l1"), content));
  DocMeta meta;
  meta.id = "l1";
  meta.ext = "txt";
  ASSERT_TRUE(lib.state->save_change([&](StateInner& inner) {
    inner.index.docs.push_back(meta);
    return true;
  }));

  fs::create_directory(lib.data_dir / "audio");  // the cache's folder stays whatever happens
  service.on("artifacts", test::FakeReply::json(R"({"rev":"8","artifacts":[{"slug":"a"}]})"));
  service.on("tts", test::audio_reply());
  // Three small files: with three pages free the bundle fits and its record does not.
  const std::string archive =
      test::zip_bytes({{"index.html", "<p>new</p>"}, {"app.js", "new"}, {"style.css", "p{}"}});
  test::offer_bundle(service, "0.6.0", archive);

  const FullDiskRow rows[] = {
      {"artifacts_sync", Json::object(), 0},
      {"download_doc_audio", {{"docId", "l1"}}, 0},
      {"webui_check_update", Json::object(), 0},
      {"webui_check_update", Json::object(), 3},
  };
  for (const FullDiskRow& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " with " + std::to_string(row.free_pages) +
                 " pages free");
    fill_up(mount_point.path(), row.free_pages);
    const auto names_before = names_under(lib.data_dir);
    service.clear_requests();

    auto reply = invoke_blocking(lib.ctx, row.command, row.args.dump());
    std::string error = reply ? "" : reply.error();
    if (reply && std::string_view(row.command) == "artifacts_sync") {
      const Json sync = *parse_json_strict(*reply);
      EXPECT_EQ(sync["updated"], false);
      error = sync.value("error", "");
    }
    EXPECT_NE(error.find("No space left on device"), std::string::npos)
        << (reply ? *reply : reply.error());
    EXPECT_EQ(names_under(lib.data_dir), names_before);
    EXPECT_LE(service.requests_for("tts").size(), 1u);
  }
  EXPECT_EQ(load_artifact_set(*lib.state).rev, "");
}

// The same with the failure injected: a folder where the writer's temporary file would go.
TEST(FullDisk, InjectedWriteFailureOfTheIndexUndoesTheImport) {
  test::TempDir data, sources;
  Library lib(data.path());
  ASSERT_TRUE(
      import_doc(lib.ctx, sources.write("first.txt", "One.").string(), std::nullopt, false));
  const fs::path index_file = index_file_path(lib.data_dir, lib.state->inner.lock()->library);
  fs::create_directories(with_json_tmp_extension(index_file));
  fs::create_directories(with_json_tmp_extension(lib.data_dir / "settings.json"));
  expect_nothing_changes(lib, sources.write("second.txt", "Two."), "Is a directory", "");
}

}  // namespace
}  // namespace zelt
