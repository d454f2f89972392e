#pragma once
// Opens a file for reading strictly beneath a folder: the kernel resolves the path (openat2 with
// RESOLVE_BENEATH), so neither "..", an absolute link nor a link that leads out of the folder can
// reach a file elsewhere, whatever changes on the disk meanwhile.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace zelt {

struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;  // from the open file itself
};

// The regular file at `relative` below `base`, links followed only while they stay beneath it.
// Fails for anything else (missing, a folder, a device, a link out) with the system's message.
Result<OpenedFile> open_regular_beneath(const std::filesystem::path& base,
                                        std::string_view relative);

}  // namespace zelt
