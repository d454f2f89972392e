#include "state/app_state.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "state/index_rebuild.hpp"
#include "state/leftover_sweep.hpp"
#include "state/legacy_library.hpp"
#include "state/library_names.hpp"
#include "state/save_together.hpp"
#include "state/state_files.hpp"
#include "util/json.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Only content that reads and does not parse is damage: a file the system could not read fails
// the start, and nothing is set aside or replaced by defaults on its account.
Result<Settings> load_settings_file(const fs::path& path) {
  ZELT_TRY(const auto text, read_stored_file(path));
  if (!text) return Settings::defaults();
  if (auto settings = read_settings(*text)) return *settings;
  // The defaults are about to be written over this name: keep what stood there.
  set_aside_unreadable(path);
  return Settings::defaults();
}

struct LoadedSession {
  Session session;
  Json stored_token;
};

// The protector is called here with no lock held: the state does not exist yet. A file the
// system could not read fails the start: taken for signed out, a later change of server would
// leave the account's session in the file beside the new server.
Result<LoadedSession> load_session_file(const fs::path& path, TokenProtector& protector) {
  LoadedSession out;
  ZELT_TRY(const auto text, read_stored_file(path));
  if (!text) return out;
  auto stored = read_session(*text);
  if (!stored) return out;
  out.session.user = std::move(stored->user);
  if (stored->sealed_token) {
    // Another user's or machine's token, or a keyring out of reach for now: signed out of the
    // service for this run, but the file keeps the sealed token as it is, so a keyring that
    // comes back next time finds the session again.
    if (auto token = protector.unprotect(*stored->sealed_token))
      out.session.token = std::move(*token);
    out.stored_token = sealed_token_json(std::move(*stored->sealed_token));
  } else if (stored->plain_token) {
    // Written by an earlier version in the clear: sealed now, or without a keyring dropped from
    // the file now (it stays in memory for this run); never left in the clear until some save.
    if (auto sealed = protector.protect(*stored->plain_token)) {
      out.stored_token = sealed_token_json(std::move(*sealed));
    }
    out.session.token = std::move(stored->plain_token);
    (void)write_json_file(path, session_to_json(out.stored_token, out.session.user));
  }
  return out;
}

}  // namespace

AppState::AppState(fs::path dir, std::string version, std::shared_ptr<TokenProtector> protector,
                   bool in_memory)
    : data_dir(std::move(dir)),
      app_version(std::move(version)),
      memory_only(in_memory),
      api_client(api_client_config()),
      download_client(download_client_config()),
      token_protector(protector ? std::move(protector) : keyring_token_protector()) {}

Result<std::shared_ptr<AppState>> AppState::load(fs::path data_dir, std::string app_version,
                                                 std::shared_ptr<TokenProtector> protector) {
  auto state =
      std::make_shared<AppState>(std::move(data_dir), std::move(app_version), std::move(protector));
  const fs::path& dir = state->data_dir;

  // A save killed between its renames is completed or taken back before any file is read; one
  // that the system keeps from settling (a record it cannot read, a file it cannot put back)
  // ends the start with its message rather than read a mix of the two saves.
  ZELT_TRY_STATUS(finish_interrupted_save(dir));
  // Both read before anything is written: a start that fails on a read changes no file.
  ZELT_TRY(Settings settings, load_settings_file(dir / "settings.json"));
  ZELT_TRY(LoadedSession loaded, load_session_file(dir / "session.json", *state->token_protector));
  if (!settings.audio_format_migrated) {
    settings.audio_format = "oggopus";
    settings.audio_format_migrated = true;
    save_settings(dir / "settings.json", settings);
  }

  // The moves of earlier layouts, one killed half-way first completed; a record the system
  // cannot read ends the start and is kept for the next one.
  ZELT_TRY_STATUS(finish_legacy_library_move(dir));
  // Libraries named by the user id alone belong to the server named now.
  ZELT_TRY_STATUS(adopt_unkeyed_libraries(dir, settings.server_url));

  const std::uint64_t uid = session_user_id(loaded.session.user);
  // Signed out, the library's name needs no server (nor libcurl to read its address).
  const std::string tag = uid != 0 ? server_tag(settings.server_url) : std::string();
  const std::string library = library_name(tag, uid);
  ZELT_TRY(LoadedIndex index,
           load_or_rebuild_index(index_file_path(dir, library), library_docs_dir(dir, library)));

  // What the state files hold now counts as written: a save that would write the same text
  // leaves them alone, since each write waits for the disk.
  const std::array<fs::path, 3> paths = {dir / "settings.json", dir / "session.json",
                                         index_file_path(dir, library)};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ZELT_TRY(std::optional<std::string> text, read_stored_file(paths[i]));
    if (text) state->written_[i] = {paths[i], std::move(*text)};
  }

  {
    auto inner = state->inner.lock();
    inner->settings = std::move(settings);
    inner->index = std::move(index.index);
    inner->session = std::move(loaded.session);
    inner->stored_token = std::move(loaded.stored_token);
    state->set_library(*inner, uid, tag);
  }
  if (index.changed) {
    // Rebuilt, or documents taken back from the folder: stored now, so that the next start
    // finds them named (a failure leaves it to the next save or start).
    (void)state->save();
  }
  // Under the data directory's lock, before any work: every temporary file is a dead one.
  sweep_leftovers(dir, state->docs_dir(), state->inner.lock()->index);
  return state;
}

std::shared_ptr<AppState> AppState::in_memory(fs::path data_dir, std::string app_version,
                                              std::shared_ptr<TokenProtector> protector) {
  auto state = std::make_shared<AppState>(std::move(data_dir), std::move(app_version),
                                          std::move(protector), /*memory_only=*/true);
  state->inner.lock()->settings.audio_format_migrated = true;
  return state;
}

Status AppState::save() {
  auto inner = this->inner.lock();
  return save_locked(*inner);
}

unsigned changed_state_files(const StateInner& before, const StateInner& after) {
  unsigned files = 0;
  if (before.settings != after.settings) files |= kSettingsFile;
  if (before.session.user != after.session.user || before.stored_token != after.stored_token)
    files |= kSessionFile;
  if (before.library != after.library || before.index != after.index) files |= kIndexFile;
  return files;
}

Status AppState::save_locked(const StateInner& inner, unsigned files) {
  if (memory_only) return {};
  if ((files & kIndexFile) != 0 && !inner.unread_index_error.empty())
    return fail(inner.unread_index_error);
  struct Write {
    WrittenFile& last;
    fs::path path;
    std::string text;
  };
  std::vector<Write> writes;
  // A file whose text is the one this process last wrote there, and still there at that size,
  // is not written again: most saves change one file, and each write waits for the disk.
  auto plan = [&](unsigned file, WrittenFile& last, fs::path path, auto make_text) {
    if ((files & file) == 0) return;
    std::string text = make_text();
    std::error_code ec;
    if (last.path == path && last.text == text && fs::file_size(path, ec) == text.size() && !ec)
      return;
    writes.push_back(Write{last, std::move(path), std::move(text)});
  };
  // The order of the renames, which where no record can be made (no links) is all that keeps a
  // save killed half-way whole: every first few of them leave a state that sends no token to a
  // server it did not come from and names no account without its index. A session that signs
  // out goes first (before the new server of a server change), one that signs in last (after
  // its library's index).
  const bool signed_out = inner.session.user.is_null();
  auto plan_session = [&] {
    plan(kSessionFile, written_[1], data_dir / "session.json",
         [&] { return to_pretty_json(session_to_json(inner.stored_token, inner.session.user)); });
  };
  if (signed_out) plan_session();
  plan(kSettingsFile, written_[0], data_dir / "settings.json",
       [&] { return to_pretty_json(settings_to_json(inner.settings)); });
  const fs::path index_path = index_file_path(data_dir, inner.library);
  // Whether the index file there now is one this process read or wrote (after a switch, the
  // switch read it): only such a file becomes the previous copy.
  std::error_code size_ec;
  const bool index_known = written_[2].path != index_path ||
                           fs::file_size(index_path, size_ec) == written_[2].text.size();
  plan(kIndexFile, written_[2], index_path,
       [&] { return to_pretty_json(index_to_json(inner.index)); });
  if (!signed_out) plan_session();
  if (writes.empty()) return {};

  // Every temporary file first: a failure up to here has changed no file.
  std::vector<PendingJsonFile> pending;
  pending.reserve(writes.size());
  for (Write& w : writes) {
    w.last.path.clear();  // unknown until the rename is done
    ZELT_TRY(PendingJsonFile file, write_pending_json_text(w.path, w.text));
    pending.push_back(std::move(file));
  }
  const bool writes_index =
      std::ranges::any_of(writes, [&](const Write& w) { return w.path == index_path; });
  if (writes_index && index_known && !size_ec)
    keep_previous_copy(index_path, previous_index_path(index_path));
  ZELT_TRY_STATUS(replace_together(pending));
  for (Write& w : writes) {
    w.last.path = std::move(w.path);
    w.last.text = std::move(w.text);
  }
  return {};
}

Status AppState::change_stored_index_locked(StateInner& inner, const std::string& library,
                                            const std::function<bool(Index&)>& change) {
  const fs::path path = index_file_path(data_dir, library);
  ZELT_TRY(const std::string text, read_file_text(path));
  ZELT_TRY(Index index, read_index(text));
  if (!change(index)) return {};
  // What this process last wrote stands for the current library's file only.
  if (written_[2].path == path) written_[2].path.clear();
  // An earlier save's record may name this file: settled before the file changes.
  ZELT_TRY_STATUS(finish_interrupted_save(data_dir));
  // The file just read is whole: it becomes the previous copy, as the current library's saves do.
  keep_previous_copy(path, previous_index_path(path));
  ZELT_TRY_STATUS(write_json_text(path, to_pretty_json(index_to_json(index))));
  ++inner.stored_index_writes;
  return {};
}

Settings AppState::settings() {
  return inner.lock()->settings;
}

std::optional<std::string> AppState::session_token() {
  return inner.lock()->session.token;
}

std::optional<DocMeta> AppState::find_doc_meta(std::string_view id) {
  auto inner = this->inner.lock();
  if (const DocMeta* d = find_entry(inner->index, id)) return d->clone();
  return std::nullopt;
}

std::optional<DocMeta> AppState::find_doc_by_remote_id(std::int64_t remote_id) {
  auto inner = this->inner.lock();
  for (const DocMeta& d : inner->index.docs) {
    if (d.remote_id && *d.remote_id == remote_id) return d.clone();
  }
  return std::nullopt;
}

fs::path AppState::docs_dir() const {
  return library_docs_dir(data_dir, current_library());
}

std::string AppState::current_library() const {
  std::lock_guard lock(library_mutex_);
  return library_;
}

fs::path AppState::docs_dir_of(const std::string& library) const {
  return library_docs_dir(data_dir, library);
}

void AppState::set_library(StateInner& inner, std::uint64_t uid, const std::string& tag) {
  std::string name = library_name(tag, uid);
  inner.library = name;
  user_id.store(uid);
  std::lock_guard lock(library_mutex_);
  library_ = std::move(name);
}

}  // namespace zelt
