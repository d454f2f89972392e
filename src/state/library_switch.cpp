// Moving the application state from one account's library to another's.

#include <string>

#include "api/http_client.hpp"
#include "state/app_state.hpp"
#include "state/index_rebuild.hpp"
#include "state/legacy_library.hpp"
#include "state/library_names.hpp"
#include "state/state_files.hpp"
#include "util/json.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAccountChanged = "account_changed";

// After a save that failed: a session file that does not hold the session in memory names an
// account the user has left (or a sign-in that is not stored). Checked under the state lock, where
// every save writes, so a newer switch's file is never taken for a stale one.
void forget_stale_session_file(AppState& state) {
  auto inner = state.inner.lock();
  const fs::path path = state.data_dir / "session.json";
  if (auto text = read_file_text(path)) {
    auto stored = parse_json_strict(*text);
    if (stored && *stored == session_to_json(inner->stored_token, inner->session.user)) return;
  }
  std::error_code ec;
  fs::remove(path, ec);
}

// The switch itself; with `expected`, only while the session still holds that token; with
// `issuer`, only while the settings name that service.
Result<bool> switch_library(AppState& state, std::optional<std::string> token, Json user,
                            const std::optional<std::string>* expected, const std::string* issuer) {
  const std::uint64_t uid = session_user_id(user);
  // A token is good only at the service that issued it.
  auto issued_elsewhere = [issuer](const std::string& url) {
    return issuer != nullptr && !same_http_origin(url, *issuer);
  };
  std::string url;
  std::uint64_t index_writes = 0;
  {
    auto inner = state.inner.lock();
    url = inner->settings.server_url;
    index_writes = inner->stored_index_writes;
  }
  if (issued_elsewhere(url)) return fail(std::string(kAccountChanged));

  // The keyring may block: seal before taking the state lock.
  Json stored_token;
  if (token) {
    if (auto sealed = state.token_protector->protect(*token)) {
      stored_token = sealed_token_json(std::move(*sealed));
    }
    // No keyring: the token lives in memory only and "session.json" gets null.
  }

  // An account's library is the one on the server its token came from: the one the settings
  // name now (a change of server ends the session first).
  auto tag_of = [uid](const std::string& url) {
    return uid != 0 ? server_tag(url) : std::string();
  };
  std::string tag = tag_of(url);
  std::string library = library_name(tag, uid);
  const std::uint64_t clears = state.audio_cache_clears.load();
  const bool moved = move_legacy_library(state.data_dir, library);
  // An index file the system could not read fails the switch before anything changes.
  ZELT_TRY(LoadedIndex loaded, load_or_rebuild_index(index_file_path(state.data_dir, library),
                                                     library_docs_dir(state.data_dir, library)));
  Index index = std::move(loaded.index);

  {
    // Session, index and user id change together, so a save by another task never writes one
    // account's index under another account's file name.
    auto inner = state.inner.lock();
    if (expected != nullptr && inner->session.token != *expected) return false;
    if (inner->settings.server_url != url || inner->stored_index_writes != index_writes) {
      // The server changed while the files were read: the library of the one named now, and
      // no sign-in of the one named before. Or an upload that ended meanwhile linked its copy
      // in a library's file: read it again.
      url = inner->settings.server_url;
      if (issued_elsewhere(url)) return fail(std::string(kAccountChanged));
      tag = tag_of(url);
      library = library_name(tag, uid);
      ZELT_TRY(LoadedIndex again, load_or_rebuild_index(index_file_path(state.data_dir, library),
                                                        library_docs_dir(state.data_dir, library)));
      index = std::move(again.index);
    }
    inner->session.token = std::move(token);
    inner->session.user = std::move(user);
    inner->stored_token = std::move(stored_token);
    // When the account does not change, the index in memory is that account's newest: an edit
    // made by another task while the file was read would be lost by taking the file's copy.
    if (inner->library != library || moved) {
      // A clear of the audio cache since this copy was read took the flags from the file only.
      if (state.audio_cache_clears.load() != clears) {
        for (DocMeta& d : index.docs) d.audio_ready = false;
      }
      inner->index = std::move(index);
    }
    state.set_library(*inner, uid, tag);
  }
  if (Status saved = state.save(); !saved) {
    forget_stale_session_file(state);
    return fail(std::move(saved.error()));
  }
  return true;
}

}  // namespace

Status switch_user_library(AppState& state, std::optional<std::string> token, Json user) {
  ZELT_TRY_STATUS(switch_library(state, std::move(token), std::move(user), nullptr, nullptr));
  return {};
}

Status sign_in_user_library(AppState& state, const std::string& server_url, std::string token,
                            Json user) {
  ZELT_TRY_STATUS(switch_library(state, std::move(token), std::move(user), nullptr, &server_url));
  return {};
}

Result<bool> switch_user_library_if(AppState& state, const std::optional<std::string>& expected,
                                    std::optional<std::string> token, Json user) {
  return switch_library(state, std::move(token), std::move(user), &expected, nullptr);
}

}  // namespace zelt
