#include "webui/webui_update.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "api/api.hpp"
#include "api/curl_library.hpp"
#include "state/app_state.hpp"
#include "util/folder_listing.hpp"
#include "util/private_files.hpp"
#include "util/unique_fd.hpp"
#include "webui/bundle_unpack.hpp"
#include "webui/version_parts.hpp"
#include "webui/webui_pointer.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLockName = ".lock";

struct UrlCloser {
  const CurlLibrary* curl;
  void operator()(CURLU* u) const { curl->url_cleanup(u); }
};

std::optional<std::string> url_part(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl.url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl.free(text);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal numbers.
  unsigned a = 0, b = 0, c = 0, d = 0;
  char rest = 0;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a == 127 &&
         b < 256 && c < 256 && d < 256;
}

std::string hex_digest(const unsigned char* digest, unsigned size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower(std::string(a)) == lower(std::string(b));
}

std::string random_suffix() {
  std::random_device device;
  return std::to_string(device()) + std::to_string(device());
}

// The archive, collected in memory up to the cap, and its SHA-256 in lower-case hexadecimal.
struct Archive {
  std::string bytes;
  std::string sha256;
};

Result<Archive> download_archive(AppState& state, const std::string& url) {
  ZELT_TRY(auto client, shared_http_client(state.download_client));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
    return fail("sha256 unavailable");
  Archive archive;
  bool too_large = false;
  HttpRequest request;
  request.url = url;
  request.redirect_allowed = [](std::string_view next) { return is_update_url_allowed(next); };
  request.body_sink = [&](std::string_view piece) {
    if (archive.bytes.size() + piece.size() > kMaxBundleArchive) {
      too_large = true;
      return false;
    }
    archive.bytes.append(piece);
    return true;
  };
  ZELT_TRY(auto response, client.send(request));
  if (too_large) return fail("webui_archive_too_large");
  if (response.status >= 400 && response.status <= 599)
    return fail("http_" + std::to_string(response.status));
  if (!response.body_complete) return fail(std::string(kSendError));
  // Other final statuses count as success; their body came without the sink.
  if (response.status < 200 || response.status > 299) archive.bytes = std::move(response.body);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestUpdate(hash.get(), archive.bytes.data(), archive.bytes.size()) != 1 ||
      EVP_DigestFinal_ex(hash.get(), digest, &size) != 1)
    return fail("sha256 unavailable");
  archive.sha256 = hex_digest(digest, size);
  return archive;
}

// Removes what lies in webui/ besides the recorded bundle, the record and the lock: earlier
// bundles and temporary folders. Links are removed themselves, never followed. A folder the
// system fails to list loses nothing: the start's sweep removes what no record names.
void remove_unrecorded(const fs::path& webui, const std::string& recorded) {
  const auto entries = list_folder(webui);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    const std::string& name = entry.name;
    if (name == recorded || name == "webui.json" || name == "webui.json.tmp" || name == kLockName)
      continue;
    std::error_code ec;
    if (entry.type == fs::file_type::symlink)
      fs::remove(webui / name, ec);
    else if (entry.type == fs::file_type::directory)
      fs::remove_all(webui / name, ec);
  }
}

// Puts a complete bundle folder in place of webui/<version>, swapping out what stood there (a
// leftover of an earlier attempt, or the same version another service offered). Answers where
// that went, empty when nothing stood there; on failure it is back in its place.
Result<fs::path> move_into_place(const fs::path& unpacked, const fs::path& target) {
  std::error_code ec;
  fs::path old;
  if (fs::exists(fs::symlink_status(target, ec))) {
    old = target.parent_path() /
          (std::string(kBundleOldPrefix) + target.filename().string() + "-" + random_suffix());
    fs::rename(target, old, ec);
    if (ec) return fail(ec.message());
  }
  fs::rename(unpacked, target, ec);
  if (ec) {
    std::error_code back;
    if (!old.empty()) fs::rename(old, target, back);
    return fail(ec.message());
  }
  return old;
}

// The version in use for the service at server_url: its own bundle's, else the program's. A
// bundle another service offered does not count, however high its version.
std::string current_version(AppState& state, std::string_view server_url) {
  const auto record = read_webui_pointer(state.data_dir);
  return record && serves_origin(*record, server_url) ? record->version : state.app_version;
}

// Whether the offer is to be installed; its faults are found before anything is written.
Result<bool> wanted(const WebUiVersion& offer, const std::string& current) {
  if (!is_newer_version(*offer.version, current)) return false;
  if (!is_bundle_folder_name(*offer.version)) return fail("no_version");
  if (!offer.url) return fail("no_url");
  if (!is_update_url_allowed(*offer.url)) return fail("webui_insecure_url");
  return true;
}

Result<bool> install(AppState& state, const WebUiVersion& offer, std::string_view server_url) {
  const std::string& remote = *offer.version;
  ZELT_TRY(const Archive archive, download_archive(state, *offer.url));
  if (!offer.sha256 || offer.sha256->empty() ||
      !equals_ignoring_ascii_case(*offer.sha256, archive.sha256))
    return fail("webui_checksum_mismatch");

  const fs::path webui = state.data_dir / "webui";
  const fs::path unpacked =
      webui / (std::string(kBundleTempPrefix) + remote + "-" + random_suffix());
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } cleanup{unpacked};
  ZELT_TRY_STATUS(unpack_bundle(archive.bytes, unpacked));
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(unpacked / "index.html", ec)))
    return fail("webui_no_index");
  ZELT_TRY(const fs::path swapped_out, move_into_place(unpacked, webui / remote));
  cleanup.path.clear();

  const WebUiPointer record{remote, *offer.sha256, offering_origin(server_url)};
  const Status written = write_webui_pointer(webui_pointer_path(state.data_dir), record);
  if (!written || read_webui_pointer(state.data_dir) != record) {
    // A bundle no record names is never used: it goes, and what it replaced comes back.
    fs::remove_all(webui / remote, ec);
    if (!swapped_out.empty()) fs::rename(swapped_out, webui / remote, ec);
    return fail(written ? "webui_record_failed" : written.error());
  }
  remove_unrecorded(webui, remote);
  return true;
}

Result<bool> check_locked(AppState& state) {
  // One reading of the address: the bundle is recorded for the service that offered it.
  const std::string server_url = state.settings().server_url;
  Json reply;
  {
    // The service's address is checked before anything is sent, its redirects on the way.
    const std::string url = build_api_url(server_url, "webui/version", std::nullopt);
    if (!is_update_url_allowed(url)) return fail("webui_insecure_url");
    ZELT_TRY(auto client, shared_http_client(state.api_client));
    HttpRequest request = api_http_request(HttpMethod::Get, url, std::nullopt, nullptr);
    request.redirect_allowed = [](std::string_view next) { return is_update_url_allowed(next); };
    ZELT_TRY(auto text, api_send(client, request));
    ZELT_TRY(reply, parse_api_body(text));
  }
  if (!reply.is_object()) return false;
  const auto version = reply.find("version");
  if (version == reply.end() || !version->is_string()) return false;
  ZELT_TRY(const WebUiVersion offer, read_webui_version(reply));
  ZELT_TRY(const bool newer, wanted(offer, current_version(state, server_url)));
  if (!newer) return false;

  const fs::path webui = state.data_dir / "webui";
  std::error_code ec;
  const bool had_folder = fs::exists(fs::symlink_status(webui, ec));
  ZELT_TRY_STATUS(create_private_dirs(webui));
  // A failed first install leaves no folder behind either. Its lock file goes with it: another
  // program still waiting on that file would find the folder gone and fail its own install (and
  // the data folder's lock keeps a second program out in the first place).
  struct RemoveUnused {
    fs::path webui;
    bool armed;
    ~RemoveUnused() {
      if (!armed) return;
      ::unlink((webui / kLockName).c_str());
      ::rmdir(webui.c_str());  // only when nothing else came into it
    }
  } unused{webui, !had_folder};
  // Another program on the same data folder installs one bundle at a time too.
  UniqueFd lock(::open((webui / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return fail(std::strerror(errno));
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return fail(std::strerror(errno));
  // Again under the lock: another program may have just installed a bundle.
  ZELT_TRY(const bool still_newer, wanted(offer, current_version(state, server_url)));
  if (!still_newer) return false;
  Result<bool> installed = install(state, offer, server_url);
  unused.armed = unused.armed && !installed;
  return installed;
}

}  // namespace

Result<WebUiVersion> read_webui_version(const Json& reply) {
  WebUiVersion out;
  if (!reply.is_object()) return fail(json_invalid_type(reply, "struct WebUiVersion"));
  for (auto [key, field] : {std::pair{"version", &out.version}, std::pair{"sha256", &out.sha256},
                            std::pair{"url", &out.url}, std::pair{"notes", &out.notes}}) {
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null()) continue;
    if (!it->is_string()) return fail(json_invalid_type(*it, "a string"));
    *field = it->get<std::string>();
  }
  if (const auto it = reply.find("size"); it != reply.end() && !it->is_null()) {
    out.size = json_i64(*it);
    if (!out.size) return fail(json_invalid_type(*it, "i64"));
  }
  return out;
}

bool is_update_url_allowed(std::string_view url) {
  const auto lib = curl_library();
  if (!lib) return false;
  const CurlLibrary& curl = **lib;
  std::unique_ptr<CURLU, UrlCloser> parsed(curl.url(), UrlCloser{&curl});
  if (!parsed) return false;
  const std::string text(url);
  if (curl.url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  const auto scheme = url_part(curl, parsed.get(), CURLUPART_SCHEME);
  const auto host = url_part(curl, parsed.get(), CURLUPART_HOST);
  if (!scheme || !host) return false;
  if (lower(*scheme) == "https") return true;
  return lower(*scheme) == "http" && is_loopback_host(lower(*host));
}

Result<bool> check_update(AppState& state) {
  // A second check of the same folder waits for the running one and shares its outcome.
  static std::mutex mutex;
  static std::map<fs::path, std::shared_future<Result<bool>>> running;
  std::promise<Result<bool>> outcome;
  {
    std::unique_lock lock(mutex);
    if (const auto it = running.find(state.data_dir); it != running.end()) {
      auto joined = it->second;
      lock.unlock();
      return joined.get();
    }
    running.emplace(state.data_dir, outcome.get_future().share());
  }
  Result<bool> result = fail("webui update failed");
  try {
    result = check_locked(state);
  } catch (const std::exception& e) {
    result = fail(e.what());
  }
  {
    std::lock_guard lock(mutex);
    running.erase(state.data_dir);
  }
  outcome.set_value(result);
  return result;
}

}  // namespace zelt
