#include "state/save_together.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "state/app_state.hpp"
#include "state/library_names.hpp"
#include "support/temp_dir.hpp"
#include "support/token_protectors.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<AppState> load_with_fake(const fs::path& dir) {
  return AppState::load(dir, "0.5.0", std::make_shared<test::FakeTokenProtector>()).value();
}

// A signed-in state whose index has a previous copy, and the data directory's lock file.
struct SignedIn {
  test::TempDir dir;
  fs::path index;
  SignedIn() {
    dir.write("session.json", R"({"token": {"sealed": "fake:1"}, "user": {"id": 7}})");
    dir.write(".lock", "");
    auto state = load_with_fake(dir.path());
    index = index_file_path(dir.path(), state->current_library());
    // Settings of the user's own, which a start that lost the file would not write back.
    EXPECT_TRUE(state->save_change([](StateInner& inner) {
      inner.settings.theme = "dark";
      return true;
    }));
    for (const char* id : {"c1", "c2"}) {
      EXPECT_TRUE(state->save_change([&](StateInner& inner) {
        inner.index.categories.push_back({id, id});
        return true;
      }));
    }
  }
  fs::path at(const std::string& name) const { return dir.path() / name; }
};

// Every file at the root of the data directory with its bytes and inode.
std::map<std::string, std::pair<std::string, ino_t>> stored_files(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, ino_t>> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out[e.path().filename().string()] = {test::TempDir::read_file(e.path()), st.st_ino};
  }
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Names of a save's form that no save of this program left: a start removes the names and
// changes no file, whichever file they name. Each row left, before, a state file deleted or
// replaced, or a server change refused for good.
TEST(SaveTogether, NamesThatProveNoSaveChangeNoFile) {
  struct Row {
    const char* label;
    std::function<void(const SignedIn&)> arrange;
    std::set<std::string> kept;  // names of the save's form a start leaves
  };
  const auto stray_new = [](const SignedIn& s, const std::string& name) {
    s.dir.write(name + ".new.tmp", "{}");
  };
  const std::vector<Row> rows = {
      {"a link of the settings beside a stray new file",
       [&](const SignedIn& s) {
         fs::create_hard_link(s.at("settings.json"), s.at("settings.json.new.tmp"));
         stray_new(s, "session.json");
       },
       {}},
      {"a link of the session beside a stray new file",
       [&](const SignedIn& s) {
         fs::create_hard_link(s.at("session.json"), s.at("session.json.new.tmp"));
         stray_new(s, "settings.json");
       },
       {}},
      {"a link of the index beside a stray new file",
       [&](const SignedIn& s) {
         fs::path link = s.index;
         link += ".new.tmp";
         fs::create_hard_link(s.index, link);
         stray_new(s, "session.json");
       },
       {}},
      {"a link of the lock beside a stray new file",
       [&](const SignedIn& s) {
         fs::create_hard_link(s.at(".lock"), s.at(".lock.new.tmp"));
         stray_new(s, "session.json");
       },
       {}},
      {"a kept settings file that is a link to the index",
       [&](const SignedIn& s) {
         fs::create_hard_link(s.at("settings.json"), s.at("settings.json.new.tmp"));
         fs::create_hard_link(s.index, s.at("settings.json.old.tmp"));
         stray_new(s, "session.json");
       },
       {}},
      {"a kept settings file that is a symlink to the index",
       [&](const SignedIn& s) {
         fs::create_hard_link(s.at("settings.json"), s.at("settings.json.new.tmp"));
         fs::create_symlink(s.index.filename(), s.at("settings.json.old.tmp"));
         stray_new(s, "session.json");
       },
       {}},
      {"an empty folder at a kept file's name",
       [&](const SignedIn& s) { fs::create_directory(s.at("settings.json.old.tmp")); },
       {}},
      {"a folder with a file at a kept file's name",
       [&](const SignedIn& s) { s.dir.write("settings.json.old.tmp/notes.txt", "mine"); },
       {"settings.json.old.tmp"}},
      {"a symlink at the record's name",
       [&](const SignedIn& s) {
         s.dir.write("elsewhere/record", R"({"device": 1, "targets": []})");
         fs::create_symlink("elsewhere/record", s.at("save-record.tmp"));
       },
       {}},
      {"a record that does not read, with a link of the settings",
       [&](const SignedIn& s) {
         fs::create_hard_link(s.at("settings.json"), s.at("settings.json.new.tmp"));
         s.dir.write("save-record.tmp", R"({"device": 1, "targ)");
       },
       {}},
      {"a folder with a file at the record's name",
       [&](const SignedIn& s) { s.dir.write("save-record.tmp/notes.txt", "mine"); },
       {"save-record.tmp"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    SignedIn s;
    const auto before = stored_files(s.dir.path());
    row.arrange(s);

    auto state = load_with_fake(s.dir.path());
    EXPECT_EQ(stored_files(s.dir.path()), before);
    EXPECT_EQ(state->user_id.load(), 7u);
    EXPECT_EQ(state->inner.lock()->index.categories.size(), 2u);
    std::set<std::string> left;
    for (const std::string& name : names_in(s.dir.path()))
      if (is_save_record(name)) left.insert(name);
    EXPECT_EQ(left, row.kept);
    if (!row.kept.empty()) {
      EXPECT_EQ(s.dir.read(*row.kept.begin() + "/notes.txt"), "mine");
    }
    if (fs::exists(s.at("elsewhere"))) {
      EXPECT_NE(s.dir.read("elsewhere/record"), "") << "a link's removal reached its file";
    }

    // A server change with the account held (settings and session together) goes through, in
    // whole.
    EXPECT_TRUE(state->save_change([](StateInner& inner) {
      inner.settings.server_url = "http://127.0.0.2:9";
      inner.session = Session{};
      return true;
    }));
    auto again = load_with_fake(s.dir.path());
    EXPECT_EQ(again->settings().server_url, "http://127.0.0.2:9");
    EXPECT_EQ(again->user_id.load(), 0u);
    left.clear();
    for (const std::string& name : names_in(s.dir.path()))
      if (is_save_record(name)) left.insert(name);
    EXPECT_EQ(left, row.kept);
  }
}

}  // namespace
}  // namespace zelt
