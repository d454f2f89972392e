#pragma once
// The one reader of folders: what a folder holds, listed whole, or the system's error. A listing
// that stops early must never pass for a folder that holds less: a caller that moves or removes
// files by what it lists would lose what it did not see.

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace zelt {

struct FolderEntry {
  std::string name;
  std::filesystem::file_type type;  // as lstat tells it: a link is a link
};

// The entries directly in `dir` ("." and ".." left out), in the order the system gives them; an
// empty list when no folder stands under the name (nothing there, or something else). Any other
// failure, at the opening or at any later read of the listing (EIO, EMFILE, ENOMEM), is answered
// as "cannot list <dir>: <why>".
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& dir);

// The same for the folder open at `fd`, which stays open; `dir` names it in the error.
Result<std::vector<FolderEntry>> list_open_folder(int fd, const std::filesystem::path& dir);

}  // namespace zelt
