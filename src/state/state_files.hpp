#pragma once
// File helpers of the state: whole-file reads and keeping an unreadable stored file aside.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

// The whole file as bytes; a failure ("cannot read <path>: <why>") when it is missing, not a
// regular file or cannot be read. For a caller that needs the system's errors told apart from a
// missing file, read_stored_file.
Result<std::string> read_file_text(const std::filesystem::path& path);

// A state file read whole: its bytes, or none when no regular file stands under the name. Any
// other failure is the system's (EIO, EMFILE, ENOMEM), answered as "cannot read <path>: <why>":
// the file may well be whole, so it is no reason to set it aside or to start from defaults.
Result<std::optional<std::string>> read_stored_file(const std::filesystem::path& path);

// Whether nothing (not even a dangling link) stands under this name.
bool is_free_name(const std::filesystem::path& path);

// What stands directly in `dir` as `kind` (a regular file, a folder), links left out; listed
// whole before the caller renames or removes any of it, which could make a listing skip entries.
// None when no folder stands there; a listing the system fails is answered as list_folder's.
Result<std::vector<std::filesystem::path>> entries_of_kind(const std::filesystem::path& dir,
                                                           std::filesystem::file_type kind);

// Renames a stored file that exists but could not be read to the first free name of
// "<name>.bad", "<name>.bad.1", ..., so that the next save does not overwrite the only copy of
// what it held. Answers the new path, or none when nothing was moved.
std::optional<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path);

// Whether the two names stand for one file (not following links).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Keeps the file at `path` also under the name `copy`, replacing an earlier copy only once the
// new one stands. A second link, not a copy: no byte is written, and a full disk does not stop
// it. Where the file system has no links, the earlier copy stays.
void keep_previous_copy(const std::filesystem::path& path, const std::filesystem::path& copy);

}  // namespace zelt
