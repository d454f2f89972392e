#pragma once
// The record of the installed web-UI bundle, "webui/webui.json" in the data directory, and the
// folder it names. Bundles lie side by side under "webui/<version>/"; the record says which one
// the page uses. Read from disk on every use: the updater may replace it at any time, and the
// rename that replaces it lets a reader see the old record or the new one, never a part.

#include <filesystem>
#include <optional>
#include <string>

namespace zelt {

struct WebUiPointer {
  std::string version;  // also the name of the bundle's folder
  std::string sha256;   // as the service announced it; kept for information
  bool operator==(const WebUiPointer&) const = default;
};

// data_dir/webui/webui.json
std::filesystem::path webui_pointer_path(const std::filesystem::path& data_dir);

// The record, or none when the file is missing, unreadable or not the record (not one JSON
// object, a key twice, "version" or "sha256" not a string). A missing key reads as "".
std::optional<WebUiPointer> read_webui_pointer(const std::filesystem::path& data_dir);

// Writes the record whole through a temporary sibling; a failure keeps the earlier record and is
// not reported.
void write_webui_pointer(const std::filesystem::path& record_path, const WebUiPointer& pointer);

// The folder of the installed bundle: data_dir/webui/<version> when the record names a plain
// folder name (not empty, not "." or "..", no "/", "\" or ":") whose "index.html" is a
// regular file (links followed); else none. The name check keeps the folder inside "webui".
std::optional<std::filesystem::path> installed_webui_dir(const std::filesystem::path& data_dir);

}  // namespace zelt
