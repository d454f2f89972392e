#pragma once
// The web-UI bundle updater: asks the service which bundle is current, and when it is newer than
// the one in use downloads it, checks its SHA-256 digest, unpacks it beside the others and
// records it in "webui/webui.json". The running page is left alone; the next page load uses it.
//
// What it promises beyond the plain steps:
// - the announcement and the archive are fetched only over https, or over http from a loopback
//   address, redirects included ("webui_insecure_url"): a bundle's pages get the command bridge;
// - the download and the unpacking are capped, and a bundle is unpacked into a fresh temporary
//   folder that takes its place only once complete and holding "index.html"; a failure, up to
//   the record that names it, leaves nothing behind (no bundle folder that no record names, no
//   "webui" folder the check made) and keeps the bundle in use;
// - one install at a time: a second check of the same data folder joins the running one, and a
//   lock file in "webui" keeps two programs apart; after an install the bundles not recorded,
//   and temporary folders left behind, are removed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;

// The service's announcement of the current bundle (route "webui/version"); null counts as
// absent, other keys are ignored.
struct WebUiVersion {
  std::optional<std::string> version;
  std::optional<std::string> sha256;
  std::optional<std::int64_t> size;
  std::optional<std::string> url;
  std::optional<std::string> notes;
};

// Reads the announcement; a key of another type fails with the JSON reader's description.
Result<WebUiVersion> read_webui_version(const Json& reply);

// True for https addresses, and for http addresses of a loopback host.
bool is_update_url_allowed(std::string_view url);

inline constexpr std::uint64_t kMaxBundleArchive = 64ull << 20;

// Folders in "webui" besides the bundles: one being unpacked, and an earlier copy of the same
// version set aside while the new one takes its place. The start-up sweep removes stale ones.
inline constexpr std::string_view kBundleTempPrefix = ".tmp-";
inline constexpr std::string_view kBundleOldPrefix = ".old-";

// True when a newer bundle was installed and recorded, false when none is offered; else the
// error text: the service's or the HTTP client's, "no_version", "no_url", "webui_insecure_url",
// "webui_archive_too_large", "webui_checksum_mismatch", the archive reader's or the system's
// message, "webui_bundle_too_large", "webui_no_index", the writer's error when the record cannot
// be written, or "webui_record_failed" when it does not read back.
Result<bool> check_update(AppState& state);

}  // namespace zelt
