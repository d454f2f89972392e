#pragma once
// The one application state: settings, library index and session under one lock, the signed-in
// user's id as an atomic, and the speech-rule cache under a lock of its own.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "state/artifact_cache.hpp"
#include "state/cloud_work.hpp"
#include "state/guarded.hpp"
#include "state/http_client_config.hpp"
#include "state/library_index.hpp"
#include "state/session.hpp"
#include "state/settings.hpp"
#include "state/token_protector.hpp"

namespace zelt {

struct StateInner {
  Settings settings;
  Index index;                // the library of the account that user_id names
  std::string library = "0";  // that library's name (state/library_names.hpp)
  Session session;
  // The token as "session.json" stores it: its protected form, or null when there is no token or
  // no keyring could protect it (the session then lives in memory only). Changes only together
  // with session.token, so saving never needs the keyring.
  nlohmann::json stored_token;
  // How many times another library's index file was rewritten (AppState::change_stored_index):
  // a switch that read an index file before taking the lock reads it again when this moved.
  std::uint64_t stored_index_writes = 0;
  // The reader's error of the current library's index file when an earlier version's library
  // moved into it and it could not be read back: the index in memory is an older copy, and every
  // save that would write the file answers this error until a switch reads the file.
  std::string unread_index_error;
};

// The state files a save writes, as a set of bits.
enum StateFile : unsigned {
  kSettingsFile = 1u << 0,  // "settings.json"
  kSessionFile = 1u << 1,   // "session.json"
  kIndexFile = 1u << 2,     // the current library's index
  kAllStateFiles = kSettingsFile | kSessionFile | kIndexFile,
};

// The state files whose content differs between the two states.
unsigned changed_state_files(const StateInner& before, const StateInner& after);

class AppState {
 public:
  // Builds the state from the files in data_dir. A missing file gives its default, and so does
  // one whose content does not parse (a damaged settings or index file is first moved aside),
  // except that a lost or damaged index is rebuilt from the documents' files and saved. A file
  // the system cannot read (EIO, EMFILE) is not damage: the start fails with its message and
  // nothing is set aside. A null protector means the desktop keyring.
  static Result<std::shared_ptr<AppState>> load(
      std::filesystem::path data_dir, std::string app_version,
      std::shared_ptr<TokenProtector> protector = nullptr);
  // The state of a start whose data directory could not be made: the defaults of a first start,
  // kept in memory only. Its saves write nothing and succeed: the user has been told.
  static std::shared_ptr<AppState> in_memory(std::filesystem::path data_dir,
                                             std::string app_version,
                                             std::shared_ptr<TokenProtector> protector = nullptr);

  // Writes "settings.json", "session.json" and the current library's index, holding the state lock
  // across the writes. Each file goes whole to its temporary sibling first, and only when every
  // one is written are they renamed over their targets: a failure (a full disk) changes no file
  // and is answered (callers that change what the user asked for report it), and a save killed
  // between its renames is completed or taken back whole at the next start. The index file
  // replaced is kept beside the new one as the previous copy (previous_index_path).
  Status save();
  // The same with the lock already held by the caller, as `inner`, for the files of `files`
  // (StateFile bits) only.
  Status save_locked(const StateInner& inner, unsigned files = kAllStateFiles);

  // The one way a command changes what the user asked for: under one hold of the lock, `change`
  // edits the state and answers whether there is anything to save, and the files it changed are
  // saved (a file it did not touch is not written, so its failure cannot fail the change). A
  // save that fails (a full disk) puts the state back as it was before the change, so memory
  // never holds what the files lack, and answers the writer's error.
  template <class Change>
  Status save_change(Change&& change) {
    auto locked = inner.lock();
    return save_change_locked(*locked, std::forward<Change>(change));
  }
  // The same with the lock already held by the caller, as `inner`.
  template <class Change>
  Status save_change_locked(StateInner& inner, Change&& change) {
    StateInner before = inner;
    if (!change(inner)) return {};
    Status saved = save_locked(inner, changed_state_files(before, inner));
    if (!saved) inner = std::move(before);
    return saved;
  }

  // Changes the index of a library that is not the current one, as its file holds it: under the
  // state lock (held by the caller, as `inner`), so that no switch installs that library
  // meanwhile, the file is read strictly, `change` edits it and answers whether there is
  // anything to write, and it is written back the way save_locked writes the current index. An
  // index that does not read (missing, damaged) is never written: the reader's error is
  // answered. A write that fails leaves the file as it was and answers the writer's error.
  Status change_stored_index_locked(StateInner& inner, const std::string& library,
                                    const std::function<bool(Index&)>& change);

  // Copies taken under the state lock.
  Settings settings();
  std::optional<std::string> session_token();
  std::optional<DocMeta> find_doc_meta(std::string_view id);
  std::optional<DocMeta> find_doc_by_remote_id(std::int64_t remote_id);

  // data_dir/docs/<library name> of the current library; creates nothing.
  std::filesystem::path docs_dir() const;
  // The current library's name, read without the lock. Work that fixes its account at its start
  // keeps it and compares it at its end: a user id alone also names another server's account.
  std::string current_library() const;
  // The documents folder of library `library` (a name current_library gave), whichever library
  // is current now. Creates nothing.
  std::filesystem::path docs_dir_of(const std::string& library) const;
  // Makes the library of `user_id` on the server of `server_tag` current: its name in `inner`,
  // user_id and the folder docs_dir reads. Call with the state lock held, as `inner`.
  void set_library(StateInner& inner, std::uint64_t user_id, const std::string& server_tag);

  const std::filesystem::path data_dir;
  const std::string app_version;
  const bool memory_only = false;          // made by in_memory
  const HttpClientConfig api_client;       // 60 s
  const HttpClientConfig download_client;  // 600 s
  // 0 when signed out. Stored only by switch_user_library, under the state lock together with the
  // session and index it belongs to; read anywhere without the lock.
  std::atomic<std::uint64_t> user_id{0};
  // Counts the clears of the audio cache, each counted once every library's flags are reset: a
  // switch that read its index file before a clear's end resets the flags of what it installs.
  std::atomic<std::uint64_t> audio_cache_clears{0};
  Guarded<StateInner> inner;
  Guarded<ArtifactCache> artifact_cache;
  // Uploads and cloud deletes under way; in memory only, like the work itself. A lock of its
  // own, held only for its short edits and look-ups.
  Guarded<CloudWork> cloud_work;
  // Seals the session token; called only outside the state lock.
  const std::shared_ptr<TokenProtector> token_protector;

  AppState(std::filesystem::path data_dir, std::string app_version,
           std::shared_ptr<TokenProtector> protector, bool memory_only = false);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

 private:
  // What this process last wrote to each state file; guarded by the state lock like `inner`.
  struct WrittenFile {
    std::filesystem::path path;
    std::string text;
  };
  std::array<WrittenFile, 3> written_;  // settings, session, index

  // The current library's name as docs_dir reads it without the state lock; set by set_library.
  // A lock of its own, held only to copy or assign the name (libstdc++'s atomic shared_ptr hides
  // its lock from ThreadSanitizer).
  mutable std::mutex library_mutex_;
  std::string library_ = "0";
};

// Stores `settings`. A session belongs to the service that issued it: settings that name another
// server end it, in memory and in "session.json" in the same save as the settings, and the
// signed-out library becomes current in that save too (its index read first), so that no file
// ever pairs the new address with the old service's user and sealed token, and nothing stored
// afterwards goes into the library of the account that ended. Signed out, no library changes (the
// single library of an earlier version waits for the first sign-in). A save or a read that fails
// (a full disk, a read error) changes nothing and is answered: the old settings, session and
// library stay.
Status save_settings(AppState& state, Settings settings);

// Moves the state to another account: stores the session, installs that account's library index
// (moving the single-account files of earlier versions into it once), sets user_id and saves.
// The switch always happens; the save's outcome is answered. When the save fails, a
// "session.json" that does not hold the new session is removed (removing needs no free space):
// it would name an account the user left, whose library the next start would open and whose
// sealed token it would send.
Status switch_user_library(AppState& state, std::optional<std::string> token, nlohmann::json user);
// The switch of a sign-in whose token came from the service at `server_url`: made only while
// the settings name that service (compared under the state lock, where the settings change),
// else nothing changes and "account_changed" is answered. The save as above.
Status sign_in_user_library(AppState& state, const std::string& server_url, std::string token,
                            nlohmann::json user);
// The same switch, made only while the session still holds `expected` (compared under the state
// lock): a session that replaced it meanwhile stays. Answers whether it switched, or the save's
// error as above.
Result<bool> switch_user_library_if(AppState& state, const std::optional<std::string>& expected,
                                    std::optional<std::string> token, nlohmann::json user);

}  // namespace zelt
