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

// A library read for a switch, before the state lock is taken: its index as the file holds it,
// and what tells whether the file changed before it is installed. Reading moves nothing.
struct LibraryRead {
  std::string library;
  Index index;
  std::uint64_t index_writes = 0;
  std::uint64_t clears = 0;
};

// The index of `library` as its file holds it; an index file the system could not read fails the
// switch before anything changes.
Result<Index> load_library_index(AppState& state, const std::string& library) {
  ZELT_TRY(LoadedIndex loaded, load_or_rebuild_index(index_file_path(state.data_dir, library),
                                                     library_docs_dir(state.data_dir, library)));
  return std::move(loaded.index);
}

// `index_writes` is the count of index writes before the read (stored_index_writes).
Result<LibraryRead> read_library(AppState& state, const std::string& tag, std::uint64_t uid,
                                 std::uint64_t index_writes) {
  LibraryRead read;
  read.library = library_name(tag, uid);
  read.index_writes = index_writes;
  read.clears = state.audio_cache_clears.load();
  ZELT_TRY(read.index, load_library_index(state, read.library));
  return read;
}

// Under the state lock (as `inner`), in the hold that installs `read`: moves the single library
// of an earlier version into the library read where that has no index file yet, and reads its
// index again. Made only here, where memory takes what moved: its older copy of that library
// would be saved over the moved index. The current library's copy takes it as soon as the index
// has moved, whatever fails after (loose files left for the next start; a save that fails puts
// memory back to a state from after the move); where it cannot be read back, no save writes over
// it until a switch reads it.
Status move_single_library(AppState& state, StateInner& inner, LibraryRead& read) {
  ZELT_TRY(const bool moved, move_legacy_index(state.data_dir, read.library));
  if (!moved) return {};
  const Status files = move_legacy_files(state.data_dir, read.library);
  Result<Index> index = load_library_index(state, read.library);
  const bool current = inner.library == read.library;
  if (!index) {
    if (current) inner.unread_index_error = index.error();
    return fail(std::move(index.error()));
  }
  read.index = std::move(*index);
  read.index_writes = inner.stored_index_writes;
  if (current) inner.index = read.index;
  return files;
}

// Makes the library read current in `inner` (under the state lock): its name and its index. The
// caller sets the library (set_library) once the change is its own.
Status install_library(AppState& state, StateInner& inner, LibraryRead read) {
  // When the account does not change, the index in memory is that account's newest: an edit made
  // by another task while the file was read would be lost by taking the file's copy. Not so where
  // memory never read the file moved in under it.
  if (inner.library == read.library && inner.unread_index_error.empty()) return {};
  if (inner.stored_index_writes != read.index_writes) {
    // An upload that ended meanwhile linked its copy in a library's file: read it again.
    ZELT_TRY(read.index, load_library_index(state, read.library));
  }
  // A clear of the audio cache since this copy was read took the flags from the file only.
  if (state.audio_cache_clears.load() != read.clears) {
    for (DocMeta& d : read.index.docs) d.audio_ready = false;
  }
  inner.library = std::move(read.library);
  inner.index = std::move(read.index);
  inner.unread_index_error.clear();
  return {};
}

// Whether the session names an account, in memory or only in its file: a token, the sealed one
// kept while the keyring is out of reach, or the cached user.
bool holds_account(const StateInner& inner) {
  return inner.session.token || !inner.stored_token.is_null() || !inner.session.user.is_null();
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
  std::string url = state.settings().server_url;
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
  const std::uint64_t index_writes = state.inner.lock()->stored_index_writes;
  ZELT_TRY(LibraryRead read, read_library(state, tag, uid, index_writes));

  {
    // Session, index and user id change together, so a save by another task never writes one
    // account's index under another account's file name.
    auto inner = state.inner.lock();
    if (expected != nullptr && inner->session.token != *expected) return false;
    if (inner->settings.server_url != url) {
      // The server changed while the files were read: the library of the one named now, and
      // no sign-in of the one named before.
      url = inner->settings.server_url;
      if (issued_elsewhere(url)) return fail(std::string(kAccountChanged));
      tag = tag_of(url);
      ZELT_TRY(read, read_library(state, tag, uid, inner->stored_index_writes));
    }
    ZELT_TRY_STATUS(move_single_library(state, *inner, read));
    ZELT_TRY_STATUS(install_library(state, *inner, std::move(read)));
    inner->session.token = std::move(token);
    inner->session.user = std::move(user);
    inner->stored_token = std::move(stored_token);
    state.set_library(*inner, uid, tag);
  }
  if (Status saved = state.save(); !saved) {
    forget_stale_session_file(state);
    return fail(std::move(saved.error()));
  }
  return true;
}

}  // namespace

Status save_settings(AppState& state, Settings settings) {
  // A session ends only on a change of server. The signed-out library it leaves the state in is
  // read before the lock is taken, and installed in the same save as the settings and session.
  // Signed out, the library stays: its name needs no server.
  std::optional<LibraryRead> signed_out;
  auto ends_with = [&settings](const StateInner& inner) {
    return holds_account(inner) &&
           !same_http_origin(inner.settings.server_url, settings.server_url);
  };
  std::optional<std::uint64_t> index_writes;
  {
    auto inner = state.inner.lock();
    if (ends_with(*inner)) index_writes = inner->stored_index_writes;
  }
  if (index_writes) {
    ZELT_TRY(signed_out, read_library(state, std::string(), 0, *index_writes));
  }
  auto inner = state.inner.lock();
  const bool ends = ends_with(*inner);
  // A session or another change of server landed since: read now, as a switch reads again under
  // the lock.
  if (ends && !signed_out) {
    ZELT_TRY(signed_out, read_library(state, std::string(), 0, inner->stored_index_writes));
  }
  if (ends) ZELT_TRY_STATUS(move_single_library(state, *inner, *signed_out));
  Status installed;
  ZELT_TRY_STATUS(state.save_change_locked(*inner, [&](StateInner& in) {
    if (ends) {
      installed = install_library(state, in, std::move(*signed_out));
      if (!installed) return false;
      in.session = Session{};
      in.stored_token = nullptr;
    }
    in.settings = std::move(settings);
    return true;
  }));
  ZELT_TRY_STATUS(installed);
  if (ends) state.set_library(*inner, 0, std::string());
  return {};
}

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
