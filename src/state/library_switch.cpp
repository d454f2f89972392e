// Moving the application state from one account's library to another's.

#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/index_rebuild.hpp"
#include "state/library_names.hpp"
#include "state/state_files.hpp"
#include "util/json.hpp"
#include "util/private_files.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Earlier versions kept one library: "index.json" and the document files directly under "docs".
// The first switch to an account without an index file moves them into that account, once.
// Answers whether the index was moved.
bool move_legacy_library(const fs::path& data_dir, const std::string& library) {
  std::error_code ec;
  const fs::path legacy = data_dir / "index.json";
  const fs::path target = index_file_path(data_dir, library);
  if (!fs::is_regular_file(legacy, ec) || fs::is_regular_file(target, ec)) return false;
  (void)create_private_dirs(target.parent_path());
  fs::rename(legacy, target, ec);
  if (ec) return false;

  const fs::path docs = data_dir / "docs";
  if (!fs::is_directory(docs, ec)) return true;
  const fs::path account_docs = library_docs_dir(data_dir, library);
  (void)create_private_dirs(account_docs);
  // List first, then move: renaming while reading the directory may skip entries.
  std::vector<fs::path> loose;
  fs::directory_iterator it(docs, ec);
  if (ec) return true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // Folders (the accounts' documents folders among them) stay where they are.
    if (it->is_regular_file(entry_ec)) loose.push_back(it->path());
  }
  for (const fs::path& file : loose) {
    const fs::path dest = account_docs / file.filename();
    // A name the account already has keeps its file; the loose one stays under "docs".
    if (!is_free_name(dest)) continue;
    std::error_code move_ec;
    fs::rename(file, dest, move_ec);
  }
  return true;
}

// The switch itself; with `expected`, only while the session still holds that token.
bool switch_library(AppState& state, std::optional<std::string> token, Json user,
                    const std::optional<std::string>* expected) {
  const std::uint64_t uid = session_user_id(user);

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
  std::string url = state.settings().server_url;
  std::string tag = tag_of(url);
  std::string library = library_name(tag, uid);
  const bool moved = move_legacy_library(state.data_dir, library);
  Index index = load_or_rebuild_index(index_file_path(state.data_dir, library),
                                      library_docs_dir(state.data_dir, library))
                    .index;

  {
    // Session, index and user id change together, so a save by another task never writes one
    // account's index under another account's file name.
    auto inner = state.inner.lock();
    if (expected != nullptr && inner->session.token != *expected) return false;
    if (inner->settings.server_url != url) {
      // The server changed while the files were read: the library of the one named now.
      url = inner->settings.server_url;
      tag = tag_of(url);
      library = library_name(tag, uid);
      index = load_or_rebuild_index(index_file_path(state.data_dir, library),
                                    library_docs_dir(state.data_dir, library))
                  .index;
    }
    inner->session.token = std::move(token);
    inner->session.user = std::move(user);
    inner->stored_token = std::move(stored_token);
    // When the account does not change, the index in memory is that account's newest: an edit
    // made by another task while the file was read would be lost by taking the file's copy.
    if (inner->library != library || moved) inner->index = std::move(index);
    state.set_library(*inner, uid, tag);
  }
  state.save();
  return true;
}

}  // namespace

void switch_user_library(AppState& state, std::optional<std::string> token, Json user) {
  switch_library(state, std::move(token), std::move(user), nullptr);
}

bool switch_user_library_if(AppState& state, const std::optional<std::string>& expected,
                            std::optional<std::string> token, Json user) {
  return switch_library(state, std::move(token), std::move(user), &expected);
}

}  // namespace zelt
