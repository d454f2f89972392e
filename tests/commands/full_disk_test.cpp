// Commands that change what the user asked for must say so when the change cannot be stored:
// on a full disk they fail with the system's message, keep memory as the files have it and
// leave no half-written or orphan file behind.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "commands/import.hpp"
#include "state/library_names.hpp"
#include "state/state_files.hpp"
#include "support/command_state.hpp"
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

// Fills the file system under `dir` until a write fails.
void fill_up(const fs::path& dir) {
  std::ofstream filler(dir / "filler", std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), block.size()) && filler.flush()) {
  }
}

struct Library {
  fs::path data_dir;
  std::shared_ptr<AppState> state;
  CommandContext ctx;
  explicit Library(fs::path dir)
      : data_dir(std::move(dir)),
        state(AppState::load(data_dir, "0.5.0", std::make_shared<test::FakeTokenProtector>())),
        ctx{state, nullptr} {}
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
  if (::mount("tmpfs", mount_point.path().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here; the injected failure below covers this";
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{mount_point.path()};

  Library lib(mount_point.path());
  const fs::path first = sources.write("first.txt", "A first book. It fits.");
  ASSERT_TRUE(import_doc(lib.ctx, first.string(), std::nullopt, false));
  fill_up(mount_point.path());
  expect_nothing_changes(lib, sources.write("second.txt", "A second book."),
                         "No space left on device", "filler");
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
