#pragma once
// What the user has handed the page in its present life. The page names file paths to two
// commands that read or write them; only the native dialogs and a drop from outside let the user
// choose them, so the bridge lets through only paths the user chose, and forgets them when the
// page is loaded anew. No GTK here: the shell reports choices and loads, and asks before each
// command.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace zelt::shell {

// The answer a page command gets for a path the user did not choose.
inline constexpr std::string_view kPathNotChosen = "path_not_chosen";

class PageGrants {
 public:
  // A new page: nothing chosen before it counts. Answers the new page's number.
  std::uint64_t new_page();
  std::uint64_t page() const { return page_; }

  // Paths the open dialog returned or a drop delivered; the save dialog's answer. Choices made
  // for an earlier page (a dialog still open while the page was reloaded) are dropped.
  void opened(std::uint64_t page, const std::vector<std::string>& paths);
  void saved(std::uint64_t page, const std::string& path);
  // A dialog's answer as the page receives it (null, a path or a list of paths).
  void dialog_answered(std::uint64_t page, bool save, std::string_view answer_json);

  // Before a page command runs: "path_not_chosen" for a download_original_file whose "path" the
  // save dialog did not return, or an import_doc whose "path" was neither opened nor dropped.
  // Other commands pass.
  Status admit(std::string_view command, std::string_view args_json) const;

 private:
  std::uint64_t page_ = 0;
  std::set<std::string, std::less<>> opened_;
  std::set<std::string, std::less<>> saved_;
};

}  // namespace zelt::shell
