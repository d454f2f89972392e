#pragma once
// The record of the installed web-UI bundle, "webui/webui.json" in the data directory, and the
// folder it names. Bundles lie side by side under "webui/<version>/"; the record says which one
// the page uses. Read from disk on every use: the updater may replace it at any time, and the
// rename that replaces it lets a reader see the old record or the new one, never a part.
//
// A bundle's pages get every command, so a bundle serves only the service that offered it: the
// record keeps that service's origin, and while serverUrl names another one (or the record is
// older and has none) the page is the embedded front end.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

struct WebUiPointer {
  std::string version;  // also the name of the bundle's folder
  std::string sha256;   // as the service announced it; kept for information
  std::string origin;   // offering_origin() of the serverUrl that offered it; "" in older records
  bool operator==(const WebUiPointer&) const = default;
};

// data_dir/webui/webui.json
std::filesystem::path webui_pointer_path(const std::filesystem::path& data_dir);

// The record, or none when the file is missing, unreadable or not the record (not one JSON
// object, a key twice, "version", "sha256" or "origin" not a string). A missing key reads as "".
std::optional<WebUiPointer> read_webui_pointer(const std::filesystem::path& data_dir);

// Writes the record whole through a temporary sibling; a failure keeps the earlier record and
// answers the writer's error.
Status write_webui_pointer(const std::filesystem::path& record_path, const WebUiPointer& pointer);

// True for a version that may name a bundle folder: letters, digits and ".-_+" only, not "."
// or "..". Anything else could leave "webui" or, in the page's address, be read as a query, a
// fragment or an escape.
bool is_bundle_folder_name(std::string_view version);

// "scheme://authority" of a service address, lower-cased as written (no port is added or
// dropped), or "" when it has none. Compared as text: two spellings of one origin count as two,
// which only sends the page back to the embedded front end.
std::string offering_origin(std::string_view server_url);

// True when the record's bundle was offered by the service at server_url.
bool serves_origin(const WebUiPointer& pointer, std::string_view server_url);

// The folder of the installed bundle: data_dir/webui/<version> when the record was offered by
// the service at server_url and names a bundle folder name (above) whose "index.html" is a
// regular file (links followed); else none.
std::optional<std::filesystem::path> installed_webui_dir(const std::filesystem::path& data_dir,
                                                         std::string_view server_url);

}  // namespace zelt
