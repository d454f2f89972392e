#include "commands/import.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "api/cloud_account.hpp"
#include "api/doc_upload.hpp"
#include "commands/cloud.hpp"
#include "parse/content.hpp"
#include "parse/pipeline.hpp"
#include "pdf/title_choice.hpp"
#include "state/app_state.hpp"
#include "state/cloud_work.hpp"
#include "state/state_files.hpp"
#include "tts/audio_download.hpp"
#include "tts/recent_content.hpp"
#include "util/errno_text.hpp"
#include "util/json.hpp"
#include "util/page_path.hpp"
#include "util/private_files.hpp"
#include "util/tasks.hpp"
#include "util/time.hpp"

namespace zelt {
namespace fs = std::filesystem;

// Runs the parse on the blocking pool and waits for it, so command workers stay free.
Result<ParsedDoc> parse_on_blocking_pool(fs::path path, SkipConfig skip, std::uint64_t max_len,
                                         const std::function<void()>& meanwhile) {
  auto future = blocking_pool().submit(
      [path = std::move(path), skip, max_len] { return parse_document(path, skip, max_len); });
  if (meanwhile) meanwhile();
  try {
    return future.get();
  } catch (const std::bad_alloc&) {
    return fail("out of memory while reading the document");
  } catch (const std::exception& e) {
    return fail(std::string("parse task failed: ") + e.what());
  }
}

// The stored copy is named by the document's id, so a document without a title of its own comes
// back from its reader titled by that id: as the copy's name, or (PDF) that name tidied.
bool has_stored_name_title(const std::string& title, const fs::path& original) {
  const std::string stored = default_title(original);
  return title == stored || title == pdf::tidy_default_title(stored);
}

namespace {

// Such a document gets the name the user knows, the source file's, in the reader's form.
std::string title_for_import(const std::string& title, const fs::path& original,
                             const fs::path& source) {
  const std::string stored = default_title(original);
  if (title == stored) return default_title(source);
  if (title == pdf::tidy_default_title(stored))
    return pdf::tidy_default_title(default_title(source));
  return title;
}

// PDF pages the library could not read go to the page as "unreadablePages" beside the entry,
// so that it can say which: the rest of the document was read.
void add_unreadable_pages(std::string& object, const std::vector<std::uint32_t>& pages) {
  if (pages.empty() || object.empty() || object.back() != '}') return;
  object.pop_back();
  object += ",\"unreadablePages\":[";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) object += ',';
    object += std::to_string(pages[i]);
  }
  object += "]}";
}

// A document imported whose cloud copy could not be linked carries "uploadError" beside its
// entry: the page tells the upload's failure, not the import's.
void add_upload_error(std::string& object, const std::string& error) {
  if (object.empty() || object.back() != '}') return;
  object.pop_back();
  object += ",\"uploadError\":";
  object += Json(error).dump(-1, ' ', false, Json::error_handler_t::replace);
  object += '}';
}

// rename over an existing file: the one step that replaces a document's content.
Status replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return fail("cannot rename " + from.string() + " to " + to.string() + ": " + errno_text(errno));
}

}  // namespace

std::string new_local_id(std::string_view prefix) {
  // Nanoseconds since the epoch; ids taken within one clock step still differ because each id
  // takes a number above the last one handed out.
  static std::mutex mutex;
  static unsigned __int128 last = 0;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  unsigned __int128 next = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (next <= last && (ns > 0 || last > 0)) next = last + 1;
    last = next;
  }
  return format_local_id(prefix, next);
}

std::string format_local_id(std::string_view prefix, unsigned __int128 n) {
  std::string digits;
  unsigned __int128 v = n;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  char tail[8];
  std::snprintf(tail, sizeof tail, "%04x", static_cast<unsigned>(n % 65521));
  return std::string(prefix) + digits + tail;
}

Status add_staged_doc(AppState& state, const std::string& owner, const std::string& id,
                      StagedDocFiles& staged, const std::function<bool(Index&)>& add) {
  bool same_account = false;
  bool added = false;
  ZELT_TRY_STATUS(state.save_change([&](StateInner& inner) {
    same_account = state.current_library() == owner;
    added = same_account && add(inner.index);
    return added;
  }));
  if (!same_account) return fail("account_changed");
  if (!added) return {};
  Status placed = staged.place();
  if (placed) return {};
  Status undone = state.save_change([&](StateInner& inner) {
    if (state.current_library() != owner) return false;
    return std::erase_if(inner.index.docs, [&](const DocMeta& d) { return d.id == id; }) > 0;
  });
  if (!undone || state.current_library() != owner) staged.keep();
  return placed;
}

Result<JsonText> import_doc(const CommandContext& ctx, const std::string& path_arg,
                            const std::optional<std::string>& category_id, bool upload) {
  AppState& state = *ctx.state;
  const fs::path source = path_from_page(path_arg);

  std::error_code ec;
  auto status = fs::status(source, ec);
  if (ec || !fs::is_regular_file(status)) return fail("file_not_found");

  const std::string ext = file_extension(source);
  std::uintmax_t size = fs::file_size(source, ec);
  if (ec) size = 0;
  // Refused before anything is copied: no reader is meant for more, and a parse of such a file
  // would take gigabytes of memory.
  if (size > kMaxImportBytes) return fail("file_too_large");
  ZELT_TRY_STATUS(check_format_head(source, ext));  // before a gigabyte of zeros is copied
  const Settings settings = state.settings();

  // The account is fixed once: an account switch during the parse must not split the document
  // between two libraries, nor send it to another account's cloud.
  const CloudAccount account = current_cloud_account(state);
  const std::string& owner = account.library;
  const fs::path docs_dir = state.docs_dir_of(owner);
  ZELT_TRY_STATUS(create_private_dirs(docs_dir));

  // A fresh id whose files do not exist yet: nothing already stored is ever overwritten.
  std::string id;
  do {
    id = new_local_id("l");
  } while (!is_free_name(docs_dir / (id + "." + ext)) || !is_free_name(docs_dir / (id + ".json")));
  const std::string original_name = id + "." + ext;  // an empty ext gives "<id>."

  // The files wait in a staging folder of their own until the index names the document: a
  // failure or a kill before that leaves nothing that looks like a document.
  ZELT_TRY(StagedDocFiles staged, StagedDocFiles::create(docs_dir, id));
  const fs::path original = staged.path(original_name);
  // The stored original is the user's alone (0600), whatever the source's mode bits. It goes to
  // disk while it is parsed, and is there before anything points at it.
  ZELT_TRY_STATUS(copy_to_private_file(source, original, /*flush=*/false));

  Status synced;
  auto parsed = parse_on_blocking_pool(original, settings.skip, settings.max_chunk_len,
                                       [&] { synced = sync_file(original); });
  if (!parsed || !synced) return fail(std::move(!synced ? synced.error() : parsed.error()));

  DocMeta meta;
  meta.id = id;
  meta.title = title_for_import(parsed->title, original, source);
  meta.author = parsed->author;
  meta.ext = ext;
  meta.size = size;
  meta.added_at = now_utc_iso();
  meta.category_id = category_id;
  meta.n_chars = count_doc_chars(parsed->chunks);
  meta.n_chunks = static_cast<std::uint32_t>(parsed->chunks.size());

  ZELT_TRY_STATUS(save_doc_content(staged.path(id + ".json"),
                                   DocContent{std::move(parsed->toc), std::move(parsed->chunks)}));

  // The entry lands in memory and on disk together or not at all: an index that cannot be
  // written (a full disk) must not answer success for a document the next start will not know.
  ZELT_TRY_STATUS(add_staged_doc(state, owner, id, staged, [&](Index& index) {
    index.docs.push_back(meta.clone());
    return true;
  }));

  if (settings.tts_on_import && state.session_token())
    (void)start_document_audio(ctx.state, ctx.events, id);  // nothing waits for it

  std::optional<std::string> link_error;
  if (upload) {
    const CloudWorkTicket under_way = CloudWorkTicket::upload(state, owner, meta);
    ZELT_TRY(const std::int64_t remote_id, api_upload_doc(state, account, meta));
    auto linked = link_cloud_copy(state, account, meta, remote_id);
    if (linked) {
      meta = std::move(*linked);
    } else if (linked.error() == "not_found") {
      return fail("not_found");  // deleted by the user meanwhile: nothing of it is stored
    } else {
      // The document is stored and its copy is gone again: the link alone could not be stored
      // (a full disk). Answered as an error, the import would be taken for failed and repeated.
      link_error = std::move(linked.error());
    }
  }

  JsonText reply;
  serialize_doc_meta(meta, reply.text);
  add_unreadable_pages(reply.text, parsed->unreadable_pages);
  if (link_error) add_upload_error(reply.text, *link_error);
  return reply;
}

Result<JsonText> reprocess_doc(const CommandContext& ctx, const std::string& doc_id) {
  AppState& state = *ctx.state;
  auto found = state.find_doc_meta(doc_id);
  if (!found || !plain_file_component(found->id) || !plain_file_component(found->ext)) {
    return fail("not_found");
  }
  // The paths belong to the account current now; an account switch before the index update
  // must neither touch the other account's entry nor remove this account's content file.
  const std::string owner = state.current_library();
  const fs::path original = doc_original_path(state, found->id, found->ext);
  const fs::path content_path = doc_content_path(state, found->id);
  const Settings settings = state.settings();

  auto parsed = parse_on_blocking_pool(original, settings.skip, settings.max_chunk_len);
  if (!parsed) return fail(std::move(parsed.error()));
  const std::uint64_t n_chars = count_doc_chars(parsed->chunks);
  const auto n_chunks = static_cast<std::uint32_t>(parsed->chunks.size());

  // A document deleted while its parse ran gets no new content file.
  if (!state.find_doc_meta(doc_id)) return fail("not_found");
  DocContent content{std::move(parsed->toc), std::move(parsed->chunks)};
  // The new content waits in a staging folder and replaces the old one only once the index holds
  // the entry that describes it, under the same hold of the lock: a save that fails (a full
  // disk) leaves the content and the entry as they were, and a start after a kill between the
  // two puts in place the content whose counts the stored entry gives (restore_staged_files).
  const std::string content_name = found->id + ".json";
  ZELT_TRY(StagedDocFiles staged, StagedDocFiles::create(content_path.parent_path(), found->id));
  ZELT_TRY_STATUS(save_doc_content(staged.path(content_name), content));

  bool same_account = false;
  std::optional<DocMeta> before;  // the entry as it stood, to put back
  Status saved, placed;
  {
    auto inner = state.inner.lock();
    saved = state.save_change_locked(*inner, [&](StateInner& now) {
      same_account = state.current_library() == owner;
      DocMeta* d = same_account ? find_entry(now.index, doc_id) : nullptr;
      if (d == nullptr) return false;
      before = d->clone();
      if (!d->title_custom) {
        // A document without a title of its own keeps the one its import gave it.
        if (!has_stored_name_title(parsed->title, original)) d->title = parsed->title;
        d->author = parsed->author;
      }
      d->progress_chunk = 0;
      d->progress_sec = 0;
      d->n_chars = n_chars;
      d->n_chunks = n_chunks;
      return true;
    });
    if (saved && before) {
      placed = replace_file(staged.path(content_name), content_path);
      if (!placed) {
        // The old content stays: so does the entry that describes it, or, when that cannot be
        // stored either, the new content waits for the next start.
        Status undone = state.save_change_locked(*inner, [&](StateInner& now) {
          DocMeta* d = find_entry(now.index, doc_id);
          if (d == nullptr) return false;
          *d = before->clone();
          return true;
        });
        if (!undone) staged.keep();
      }
    }
  }
  if (!same_account) return fail("account_changed");
  if (!saved) return fail(std::move(saved.error()));
  if (!before) return fail("not_found");  // deleted between the check and the save
  forget_doc_content(state, found->id);
  if (!placed) return fail(std::move(placed.error()));

  auto meta = state.find_doc_meta(doc_id);
  if (!meta) return fail("not_found");
  return JsonText{serialize_doc_payload(
      DocPayload{std::move(*meta), std::move(content.toc), std::move(content.chunks)})};
}

}  // namespace zelt
