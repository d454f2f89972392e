#include "parse/doc_legacy_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace zelt {
namespace {
namespace fs = std::filesystem;

// Puts fake converters first on the search path for the duration of a test. A script that is
// not written is absent; the real converters are hidden because PATH holds only the fake folder.
class FakeConverters {
 public:
  FakeConverters() : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (dir_.path().string() + ":/nonexistent").c_str(), 1);
  }
  ~FakeConverters() { ::setenv("PATH", old_path_.c_str(), 1); }

  // Each fake appends its name to a log, so a test sees which converters ran.
  void add(const std::string& name, const std::string& body) {
    fs::path p =
        dir_.write(name, "#!/bin/sh\necho " + name + " >> " + log().string() + "\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
  }
  // A converter that is a link to a real one.
  void link(const std::string& name, const fs::path& target) {
    fs::create_symlink(target, dir_.path() / name);
  }
  fs::path log() const { return dir_.path() / "ran.log"; }
  std::string ran() const { return test::TempDir::read_file(log()); }

 private:
  test::TempDir dir_;
  std::string old_path_;
};

class DocLegacyTest : public ::testing::Test {
 protected:
  test::TempDir files_;
  fs::path doc_ = files_.write("d.doc", "not really a word file");
};

TEST_F(DocLegacyTest, AntiwordFirstAndCatdocNeverStartedWhenItWorks) {
  FakeConverters fake;
  fake.add("antiword", "printf 'Глава 1\\nТекст от antiword\\n'");
  fake.add("catdoc", "printf 'from catdoc'");
  // Unconfined, as where bwrap cannot run: a confined converter could not write the log.
  auto doc = parse_doc_legacy(doc_, "fallback", {}, Confinement{});
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->title, "Глава 1");
  EXPECT_EQ(fake.ran(), "antiword\n");
}

TEST_F(DocLegacyTest, FallsBackToCatdoc) {
  struct Case {
    const char* name;
    const char* antiword;  // nullptr: not installed
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"fails", "echo partial; exit 1"},
      {"prints nothing", "exit 0"},
  };
  for (const Case& c : cases) {
    FakeConverters fake;
    if (c.antiword) fake.add("antiword", c.antiword);
    fake.add("catdoc", "printf 'from catdoc'");
    auto doc = parse_doc_legacy(doc_, "fallback");
    ASSERT_TRUE(doc) << c.name;
    ASSERT_EQ(doc->blocks.size(), 1u) << c.name;
    EXPECT_EQ(doc->blocks[0].text, "from catdoc") << c.name;
  }
}

TEST_F(DocLegacyTest, WhiteSpaceOutputIsADocumentWithoutBlocks) {
  FakeConverters fake;
  fake.add("antiword", "printf '  \\n '");
  auto doc = parse_doc_legacy(doc_, "fallback");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->blocks.empty());
  EXPECT_EQ(doc->title, "fallback");
}

TEST_F(DocLegacyTest, Windows1251OutputIsDecoded) {
  FakeConverters fake;
  fake.add("antiword", "printf '\\317\\360\\350\\342\\345\\362'");  // "Привет" in windows-1251
  auto doc = parse_doc_legacy(doc_, "t");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->blocks.at(0).text, "Привет");
}

TEST_F(DocLegacyTest, UnsupportedWhenNeitherGivesText) {
  {
    FakeConverters none;
    EXPECT_EQ(parse_doc_legacy(doc_, "t").error(), "doc_legacy_unsupported");
  }
  FakeConverters fake;
  fake.add("antiword", "exit 2");
  fake.add("catdoc", "/bin/sleep 5; echo late");  // killed at the time limit
  ProcessLimits limits;
  limits.timeout = std::chrono::milliseconds(200);
  EXPECT_EQ(parse_doc_legacy(doc_, "t", limits).error(), "doc_legacy_unsupported");
}

TEST_F(DocLegacyTest, ThePathIsOneArgumentNeverAShellWord) {
  const std::string print_args = "for a in \"$@\"; do printf '[%s]' \"$a\"; done";
  fs::path odd = files_.write("a b;$(touch pwned)'.doc", "x");
  {
    FakeConverters fake;
    fake.add("antiword", print_args);
    auto doc = parse_doc_legacy(odd, "t");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->blocks.at(0).text, "[-w][0][-m][UTF-8.txt][" + odd.string() + "]");
  }
  FakeConverters fake;
  fake.add("antiword", "exit 1");
  fake.add("catdoc", print_args);
  auto doc = parse_doc_legacy(odd, "t");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->blocks.at(0).text, "[-dutf-8][" + odd.string() + "]");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(DocLegacyTest, AFileNameLikeAnOptionIsNeverReadAsOne) {
  const fs::path cwd = fs::current_path();
  fs::current_path(files_.path());
  files_.write("-h.doc", "x");
  FakeConverters fake;
  fake.add("antiword", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  auto doc = parse_doc_legacy("-h.doc", "t");
  fs::current_path(cwd);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->blocks.at(0).text,
            "[-w][0][-m][UTF-8.txt][" + (files_.path() / "-h.doc").string() + "]");
}

// A converter that turns hostile: it reports its network namespace, reads a private file of the
// user's, and leaves a child running in a session of its own.
TEST_F(DocLegacyTest, AConfinedConverterHasNoNetworkNoHomeAndLeavesNothingRunning) {
  const Confinement& confinement = converter_confinement();
  if (confinement.bwrap.empty()) GTEST_SKIP() << "bwrap cannot run here: " << confinement.why_not;
  test::TempDir home;
  const fs::path key = home.write(".ssh/id_ed25519", "PRIVATE KEY");
  const std::string marker = "zelt-left-behind-" + std::to_string(::getpid());
  FakeConverters fake;
  fake.add("antiword",
           "PATH=/usr/bin:/bin\n"
           "echo \"net $(readlink /proc/self/ns/net)\"\n"
           "cat '" +
               key.string() +
               "' 2>/dev/null || echo 'read refused'\n"
               "setsid sh -c 'sleep 600; :' " +
               marker +
               " </dev/null >/dev/null 2>&1 &\n"
               "echo 'child started'");
  auto doc = parse_doc_legacy(doc_, "t");
  const auto left = test::processes_with(marker);
  test::kill_processes_with(marker);
  ASSERT_TRUE(doc) << doc.error();
  std::string text = doc->title;
  for (const auto& block : doc->blocks) text += "\n" + block.text;

  const std::string own = "net " + fs::read_symlink("/proc/self/ns/net").string();
  EXPECT_NE(text.find("net net:["), std::string::npos) << text;
  EXPECT_EQ(text.find(own), std::string::npos) << text;
  EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
  EXPECT_NE(text.find("read refused"), std::string::npos) << text;
  EXPECT_NE(text.find("child started"), std::string::npos) << text;
  EXPECT_TRUE(left.empty()) << left.size() << " left running after the import";
}

// Run as the user (as where bwrap cannot run) and, where it can, confined: the limits hold for
// both.
std::vector<std::pair<std::string, Confinement>> both_confinements() {
  std::vector<std::pair<std::string, Confinement>> out{{"as the user", Confinement{}}};
  if (!converter_confinement().bwrap.empty())
    out.emplace_back("confined", converter_confinement());
  else
    std::printf("bwrap cannot run here (%s): only as the user\n",
                converter_confinement().why_not.c_str());
  return out;
}

// A converter that maps more memory than it may fails as on an out-of-memory, and the import
// ends with the reader's error; one that stays under the limit reads as before.
TEST_F(DocLegacyTest, AConverterCannotMapMoreThanTheLimit) {
  const std::uint64_t limit = ProcessLimits{}.max_address_space;
  ASSERT_GT(limit, 0u);
  struct Case {
    std::uint64_t bytes;  // the buffer dd asks for (mapped, never touched)
    bool read;
  };
  const Case cases[] = {{std::uint64_t{256} << 20, true},
                        {limit + (std::uint64_t{256} << 20), false}};
  for (const auto& [how, confinement] : both_confinements()) {
    for (const Case& c : cases) {
      const std::string allocate = "/bin/dd bs=" + std::to_string(c.bytes) +
                                   " count=1 if=/dev/null of=/dev/null 2>/dev/null || exit 1\n"
                                   "printf 'mapped " +
                                   std::to_string(c.bytes) + "'";
      FakeConverters fake;
      fake.add("antiword", allocate);
      fake.add("catdoc", allocate);
      auto doc = parse_doc_legacy(doc_, "t", {}, confinement);
      if (c.read) {
        ASSERT_TRUE(doc) << how << " " << c.bytes << ": " << doc.error();
        EXPECT_EQ(doc->blocks.at(0).text, "mapped " + std::to_string(c.bytes)) << how;
      } else {
        ASSERT_FALSE(doc) << how << " " << c.bytes << ": read as " << doc->title;
        EXPECT_EQ(doc.error(), "doc_legacy_unsupported") << how;
      }
    }
  }
}

// What a converter prints becomes the document's text: it sees only the variables it needs.
TEST_F(DocLegacyTest, AConverterSeesNoneOfTheProgramsEnvironment) {
  const std::string secret = "zelt-secret-" + std::to_string(::getpid());
  ::setenv("ZELT_TEST_SECRET", secret.c_str(), 1);
  const bool had_display = std::getenv("DISPLAY") != nullptr;
  const std::string display = had_display ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", ":77", 1);
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::vector<std::pair<std::string, std::string>> seen;  // how, the converter's variables
  for (const auto& [how, confinement] : both_confinements()) {
    FakeConverters fake;
    // The environment the shell was started with, sorted, on one line.
    fake.add("antiword", "/usr/bin/sort -z /proc/$$/environ | /usr/bin/xargs -0 /bin/echo");
    auto doc = parse_doc_legacy(doc_, "t", {}, confinement);
    seen.emplace_back(how, doc ? doc->blocks.at(0).text : "error: " + doc.error());
  }
  ::unsetenv("ZELT_TEST_SECRET");
  if (had_display)
    ::setenv("DISPLAY", display.c_str(), 1);
  else
    ::unsetenv("DISPLAY");

  ASSERT_FALSE(home.empty());
  for (const auto& [how, variables] : seen) {
    // bwrap adds the working folder it starts in, the sandbox's empty home.
    const std::string expected = how == "confined"
                                     ? "HOME=/home LANG=C.UTF-8 PATH=/usr/bin:/bin PWD=/home"
                                     : "HOME=" + home + " LANG=C.UTF-8 PATH=/usr/bin:/bin";
    EXPECT_EQ(variables, expected) << how;
    EXPECT_EQ(variables.find(secret), std::string::npos) << how;
  }
}

TEST_F(DocLegacyTest, RealAntiwordReadsACommittedDocFile) {
  fs::path sample = test::test_data("parse/legacy/sample.doc");
  ASSERT_EQ(std::system(("antiword '" + sample.string() + "' >/dev/null 2>&1").c_str()), 0)
      << "antiword is required (scripts/deps) and must read the sample";
  auto doc = parse_doc_legacy(sample, "t");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_FALSE(doc->blocks.empty());
  EXPECT_EQ(doc->title, "Образец документа");
}

TEST_F(DocLegacyTest, RealAntiwordKeepsAHyphenatedWordAtTheLineEndWhole) {
  fs::path sample = test::test_data("parse/legacy/hyphenated.doc");
  ASSERT_EQ(std::system(("antiword '" + sample.string() + "' >/dev/null 2>&1").c_str()), 0)
      << "antiword is required (scripts/deps) and must read the sample";
  auto doc = parse_doc_legacy(sample, "t");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->blocks.size(), 2u);
  EXPECT_NE(doc->blocks[1].text.find("causes a multi-block .bz2 file"), std::string::npos)
      << doc->blocks[1].text;
}

TEST_F(DocLegacyTest, RealCatdocReadsACommittedDocFile) {
  const auto catdoc = find_program("catdoc");
  ASSERT_TRUE(catdoc) << "catdoc is required (scripts/deps)";
  FakeConverters fake;  // no antiword: catdoc's text is used
  fake.link("catdoc", *catdoc);
  auto doc = parse_doc_legacy(test::test_data("parse/legacy/sample.doc"), "t");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->title, "Образец документа");
}

}  // namespace
}  // namespace zelt
