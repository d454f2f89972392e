#pragma once
// Whole-file reads and writes. A write goes to a sibling with a name of its own, is flushed and
// then renamed over the target, so readers see the old file or the new one, never a mix, and two
// writers of one target never share a temporary file. Folders made here are 0700 and files 0600
// whatever the umask: letters carry confirmation and reset links.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace devsvc {

// Makes `dir` (and what is missing above it) and leaves it 0700, an existing one included.
std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes);
// Nothing when the file is missing or cannot be read.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace devsvc
