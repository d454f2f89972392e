/*
 * Checks PageGrants, which lets the page's file commands through only for paths the user chose.
 * new_page returns a token, while dialog_answered and opened record paths against a token. admit
 * checks a command's JSON arguments against the grants of the newest page only. Paths chosen for
 * opening and for saving are kept apart, and a path must match exactly as text. The other commands
 * shown pass untouched.
 */
#include "shell/page_grants.hpp"

#include <gtest/gtest.h>

namespace zelt::shell {
namespace {

Status import(const PageGrants& grants, const std::string& path) {
  // The arguments are joined as plain text. The test paths hold no quotes or backslashes, so no
  // escaping is needed.
  return grants.admit("import_doc",
                      R"({"path":")" + path + R"(","categoryId":null,"upload":false})");
}
Status download(const PageGrants& grants, const std::string& path) {
  return grants.admit("download_original_file", R"({"remoteId":"r1","path":")" + path + R"("})");
}

TEST(PageGrants, FileCommandsTakeOnlyPathsTheUserChose) {
  PageGrants grants;
  const auto page = grants.new_page();
  // An open dialog may answer with a JSON array or with a single string. Each path in it is
  // granted for import.
  grants.dialog_answered(page, /*save=*/false, R"(["/home/u/a.txt","/home/u/b.pdf"])");
  grants.dialog_answered(page, /*save=*/false, R"("/home/u/c.epub")");
  grants.opened(page, {"/home/u/dropped.docx"});
  // A save answer grants the path for download only.
  grants.dialog_answered(page, /*save=*/true, R"("/home/u/out.pdf")");
  // A cancelled save answers null and grants nothing.
  grants.dialog_answered(page, /*save=*/true, "null");  // cancelled

  struct Case {
    const char* name;
    Status result;
    bool admitted;
  };
  // Matching is by exact text, so a trailing space or an added ./ segment does not match, even
  // though the same file is meant.
  const Case cases[] = {
      {"opened, one of several", import(grants, "/home/u/b.pdf"), true},
      {"opened alone", import(grants, "/home/u/c.epub"), true},
      {"dropped", import(grants, "/home/u/dropped.docx"), true},
      {"saved", download(grants, "/home/u/out.pdf"), true},
      {"never chosen", import(grants, "/home/u/.ssh/id_ed25519"), false},
      {"a near name", import(grants, "/home/u/a.txt "), false},
      {"a spelling of the same file", import(grants, "/home/u/./a.txt"), false},
      // What the user opened is not theirs to overwrite, nor a saved path to read.
      {"opened is not saveable", download(grants, "/home/u/a.txt"), false},
      {"saved is not importable", import(grants, "/home/u/out.pdf"), false},
      {"the page's own choice", download(grants, "/home/u/.bashrc"), false},
      {"no path", grants.admit("import_doc", "{}"), false},
      {"a path that is not text", grants.admit("import_doc", R"({"path":["/home/u/a.txt"]})"),
       false},
      // Two keys: the dispatcher's strict reader refuses them too, so neither can slip through.
      {"a doubled key",
       grants.admit("import_doc", R"({"path":"/home/u/a.txt","path":"/etc/shadow"})"), false},
      {"malformed", grants.admit("download_original_file", "{"), false},
      {"other commands pass", grants.admit("list_docs", "{}"), true},
      {"other commands with a path pass", grants.admit("get_doc", R"({"path":"/x"})"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.has_value(), c.admitted) << c.name;
    // Every refusal that comes as an error, including malformed or doubled-key arguments, is
    // reported as kPathNotChosen.
    if (!c.admitted && !c.result) {
      EXPECT_EQ(c.result.error(), kPathNotChosen) << c.name;
    }
  }
}

TEST(PageGrants, ANewPageForgetsEarlierChoices) {
  PageGrants grants;
  const auto first = grants.new_page();
  grants.dialog_answered(first, false, R"("/home/u/a.txt")");
  grants.dialog_answered(first, true, R"("/home/u/out.pdf")");
  ASSERT_TRUE(import(grants, "/home/u/a.txt"));

  // Opening a second page drops the grants made under the first.
  const auto second = grants.new_page();
  EXPECT_FALSE(import(grants, "/home/u/a.txt"));
  EXPECT_FALSE(download(grants, "/home/u/out.pdf"));
  // A dialog the first page opened, answered after the reload, grants nothing to the second.
  grants.dialog_answered(first, false, R"("/home/u/late.txt")");
  grants.opened(first, {"/home/u/late-drop.txt"});
  EXPECT_FALSE(import(grants, "/home/u/late.txt"));
  EXPECT_FALSE(import(grants, "/home/u/late-drop.txt"));
  grants.opened(second, {"/home/u/late-drop.txt"});
  // Only a grant recorded under the current page's token takes effect.
  EXPECT_TRUE(import(grants, "/home/u/late-drop.txt"));
}

}  // namespace
}  // namespace zelt::shell
