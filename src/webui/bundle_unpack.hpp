#pragma once
// Unpacks a web-UI bundle (a ZIP archive held in memory) into a new folder. The archive comes
// from the network: entry names that would leave the folder, links and names holding NUL are
// skipped, and the number of entries and the unpacked sizes are capped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace zelt {

struct BundleLimits {
  std::uint64_t max_entries = 10'000;
  std::uint64_t max_entry_bytes = 64ull << 20;   // one file, unpacked
  std::uint64_t max_total_bytes = 256ull << 20;  // the whole bundle, unpacked
};

// Over one of the limits: nothing of the bundle is used.
inline constexpr std::string_view kBundleTooLarge = "webui_bundle_too_large";

// Where an entry lands below the destination ("a/b/c", components joined by "/"), or none when
// it is skipped: a drive or network prefix, a start at the root, or ".." climbing above the top.
// "/" and "\" both separate components; "." is ignored and ".." cancels the component before it.
std::optional<std::string> bundle_entry_path(std::string_view name);

// The entry names exactly as the archive's central directory holds them (a NUL included), in
// its order; an error when the directory cannot be read.
Result<std::vector<std::string>> central_directory_names(std::string_view archive);

// Creates `destination` (which must not exist) and unpacks every entry that is not skipped.
// Errors: the archive reader's message ("zip: ..."), the system's message, or kBundleTooLarge.
// On failure the caller removes the destination.
Status unpack_bundle(std::string_view archive, const std::filesystem::path& destination,
                     const BundleLimits& limits = {});

}  // namespace zelt
