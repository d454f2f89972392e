#pragma once
// File helpers of the state: whole-file reads and keeping an unreadable stored file aside.

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace zelt {

// The whole file as bytes; a failure when it is missing, not a regular file or cannot be read.
Result<std::string> read_file_text(const std::filesystem::path& path);

// Whether nothing (not even a dangling link) stands under this name.
bool is_free_name(const std::filesystem::path& path);

// Renames a stored file that exists but could not be read to the first free name of
// "<name>.bad", "<name>.bad.1", ..., so that the next save does not overwrite the only copy of
// what it held. Answers the new path, or none when nothing was moved.
std::optional<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path);

}  // namespace zelt
