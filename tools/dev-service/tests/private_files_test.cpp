/*
 * Checks that the data folder, state.json, the outbox and each letter end up readable by the owner
 * alone under several umasks. Both a folder that already exists with looser modes and a nested
 * path the service must create are tried. One data folder serves every umask in turn, with a new
 * registration each time.
 */
#include <sys/stat.h>

#include "harness.hpp"

namespace devsvc::test {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  // 01000 lies outside the permission bits, so a missing file never matches an expected mode.
  if (::stat(path.c_str(), &st) != 0) return 01000;  // missing
  return st.st_mode & 07777;
}

// Letters hold confirmation and reset links: another account on the machine must not read them.
TEST(DevServicePrivateFiles, FoldersAndFilesAreTheUsersAloneUnderAnyUmask) {
  TempFolder dir;
  const std::filesystem::path older = dir.path() / "older";
  std::filesystem::create_directory(older);
  ::chmod(older.c_str(), 0755);
  for (const std::filesystem::path& data : {older, dir.path() / "new" / "data"}) {
    // With 0277 even the owner's write bit would be masked, yet the modes must still come out
    // exact.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
      // The umask is process-wide, so it is restored once the service in the block has stopped.
      const mode_t before = ::umask(mask);
      {
        Running svc(data);
        const Reply r =
            svc.post_json("auth/register", {{"email", std::to_string(mask) + "@example.org"},
                                            {"name", "N"},
                                            {"password", "password1"}});
        EXPECT_EQ(r.status, 200) << r.body;
      }
      ::umask(before);
      EXPECT_EQ(mode_of(data), 0700u) << data << " umask " << mask;
      EXPECT_EQ(mode_of(data / "state.json"), 0600u) << data << " umask " << mask;
      ASSERT_TRUE(std::filesystem::is_directory(data / "outbox"));
      EXPECT_EQ(mode_of(data / "outbox"), 0700u) << data << " umask " << mask;
      for (const auto& letter : std::filesystem::directory_iterator(data / "outbox")) {
        EXPECT_EQ(mode_of(letter.path()), 0600u) << letter.path() << " umask " << mask;
      }
    }
  }
}

}  // namespace
}  // namespace devsvc::test
