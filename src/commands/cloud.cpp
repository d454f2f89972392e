#include "commands/cloud.hpp"

#include <filesystem>
#include <system_error>

#include "api/api.hpp"
#include "api/cloud_account.hpp"
#include "api/cloud_docs.hpp"
#include "api/doc_update.hpp"
#include "api/doc_upload.hpp"
#include "api/linked_id.hpp"
#include "commands/import.hpp"
#include "parse/content.hpp"
#include "state/app_state.hpp"
#include "state/cloud_work.hpp"
#include "util/page_path.hpp"
#include "util/private_files.hpp"
#include "util/time.hpp"

namespace zelt {
namespace fs = std::filesystem;

namespace {

// Only ASCII letters and digits ever become part of a file name.
bool plain_extension(std::string_view ext) {
  if (ext.empty()) return false;
  for (char c : ext) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

CloudCopy cloud_copy_of(const ServerDoc& d) {
  return {d.id, d.title, d.author, d.ext, d.size};
}

JsonText meta_reply(const DocMeta& meta) {
  JsonText reply;
  serialize_doc_meta(meta, reply.text);
  return reply;
}

}  // namespace

Result<JsonText> upload_doc(const CommandContext& ctx, const std::string& doc_id) {
  AppState& state = *ctx.state;
  std::optional<DocMeta> meta;
  CloudAccount account;
  {
    auto inner = state.inner.lock();
    if (const DocMeta* d = find_entry(inner->index, doc_id)) meta = d->clone();
    account = current_cloud_account_locked(state, *inner);
  }
  if (!meta) return fail("not_found");
  if (meta->remote_id) return meta_reply(*meta);
  ZELT_TRY(const DocMeta linked, upload_and_link(state, account, *meta));
  return meta_reply(linked);
}

Result<DocMeta> upload_and_link(AppState& state, const CloudAccount& account, const DocMeta& sent) {
  const CloudWorkTicket under_way = CloudWorkTicket::upload(state, account.library, sent);
  ZELT_TRY(const std::int64_t remote_id, api_upload_doc(state, account, sent));
  return link_cloud_copy(state, account, sent, remote_id);
}

Result<DocMeta> link_cloud_copy(AppState& state, const CloudAccount& account, const DocMeta& sent,
                                std::int64_t remote_id) {
  std::optional<DocMeta> entry;  // the document as its library holds it afterwards
  bool linked_before = false;    // by another upload that ended first
  const auto link = [&](Index& index) {
    DocMeta* d = find_entry(index, sent.id);
    if (d == nullptr) return false;
    linked_before = d->remote_id.has_value();
    if (!linked_before) d->remote_id = remote_id;
    entry = d->clone();
    return !linked_before;
  };
  Status stored;
  CloudAccount via = account;  // where the requests about the copy go
  {
    auto inner = state.inner.lock();
    if (inner->library == account.library) {
      stored = state.save_change_locked(*inner, [&](StateInner& now) { return link(now.index); });
      // The session the upload began with may have ended and a new one of the same account
      // begun: the current token is the one the service still takes.
      CloudAccount current = current_cloud_account_locked(state, *inner);
      if (current.token) via = std::move(current);
    } else {
      // Signed out, or another account or server current: the library's own file.
      stored = state.change_stored_index_locked(*inner, account.library, link);
    }
  }

  const auto remove_copy = [&] {
    if (via.token) (void)api_delete_doc(state, via.server_url, remote_id, *via.token);
  };
  if (!stored) {
    remove_copy();
    return fail(std::move(stored.error()));
  }
  if (!entry) {
    remove_copy();
    return fail("not_found");
  }
  if (linked_before) {
    // That upload's copy is the one the document keeps; this one would be a duplicate (unless
    // the service answered both with the same copy).
    if (entry->remote_id != remote_id) remove_copy();
    return std::move(*entry);
  }
  // A rename or a move made while the file was on its way found no copy to change.
  if (via.token) {
    if (entry->title != sent.title) {
      (void)api_update_doc(state, via.server_url, remote_id, Json{{"title", entry->title}},
                           *via.token);
    }
    // Only a category the service knows is sent, as set_doc_category does.
    const auto category = entry->category_id ? read_linked_id(*entry->category_id) : std::nullopt;
    if (entry->category_id != sent.category_id && category) {
      (void)api_update_doc(state, via.server_url, remote_id, Json{{"category_id", *category}},
                           *via.token);
    }
  }
  return std::move(*entry);
}

Result<OrderedJson> list_cloud_docs(const CommandContext& ctx) {
  AppState& state = *ctx.state;
  std::optional<std::string> token;
  std::string library;
  {
    auto inner = state.inner.lock();
    token = inner->session.token;
    library = state.current_library();
  }
  if (!token) return fail("not_logged_in");
  ZELT_TRY(auto docs, api_list_docs(state, *token));
  OrderedJson out = OrderedJson::array();
  for (const ServerDoc& d : docs) {
    // Looked at once the list is in: an upload may have begun, or ended, while it came.
    if (!cloud_copy_in_flight(state, library, cloud_copy_of(d)))
      out.push_back(server_doc_to_json(d));
  }
  return out;
}

Result<DocMeta> import_cloud_doc(AppState& state, std::int64_t remote_id,
                                 const std::optional<std::string>& category_id) {
  if (auto linked = state.find_doc_by_remote_id(remote_id)) return std::move(*linked);

  // The account is the one the token belongs to, fixed here: a switch while the file downloads
  // or parses must not put the document into the other library.
  std::optional<std::string> token;
  std::string owner;
  {
    auto inner = state.inner.lock();
    token = inner->session.token;
    owner = state.current_library();
  }
  if (!token) return fail("not_logged_in");

  ZELT_TRY(ServerDoc doc, api_get_doc(state, *token, remote_id));
  // A copy still being uploaded is linked by its upload's reply, and one being deleted is on its
  // way out: brought in now, either would end as a second link or a document without its copy.
  CloudCopy copy = cloud_copy_of(doc);
  copy.id = remote_id;
  if (cloud_copy_in_flight(state, owner, copy)) return fail("cloud_copy_busy");
  // Checked before any path is formed from it.
  if (!plain_extension(doc.ext)) return fail("unsupported_format: ." + doc.ext);

  const std::string id = "r" + std::to_string(remote_id);
  const fs::path dir = state.docs_dir_of(owner);
  // As an import's: the files wait in a staging folder until the index names the document.
  ZELT_TRY(StagedDocFiles staged, StagedDocFiles::create(dir, id));
  const fs::path original = staged.path(id + "." + doc.ext);
  ZELT_TRY_STATUS(api_download_original(state, *token, remote_id, doc.size, original, 0600));

  const Settings settings = state.settings();
  ZELT_TRY(ParsedDoc parsed,
           parse_on_blocking_pool(original, settings.skip, settings.max_chunk_len));

  DocMeta meta;
  meta.id = id;
  meta.remote_id = remote_id;
  // A document without a title of its own would be called by its stored name, "r<id>": the
  // service's title is the one the user gave it.
  meta.title = has_stored_name_title(parsed.title, original) && !doc.title.empty() ? doc.title
                                                                                   : parsed.title;
  meta.author = parsed.author.empty() ? doc.author : parsed.author;
  meta.ext = doc.ext;
  meta.size = doc.size > 0 ? static_cast<std::uint64_t>(*doc.size) : 0;
  meta.added_at = now_utc_iso();
  if (category_id) {
    meta.category_id = category_id;
  } else if (doc.category_id) {
    meta.category_id = std::to_string(*doc.category_id);
  }
  meta.n_chars = count_doc_chars(parsed.chunks);
  meta.n_chunks = static_cast<std::uint32_t>(parsed.chunks.size());

  ZELT_TRY_STATUS(save_doc_content(staged.path(id + ".json"),
                                   DocContent{std::move(parsed.toc), std::move(parsed.chunks)}));

  std::optional<DocMeta> earlier;
  // The entry lands in memory and on disk together or not at all, like an import's.
  ZELT_TRY_STATUS(add_staged_doc(state, owner, id, staged, [&](Index& index) {
    for (const DocMeta& d : index.docs) {
      // An entry named for the copy whose link was lost counts as the copy too: its files and
      // the user's edits are never written over.
      if (d.remote_id == remote_id || d.id == id) {
        earlier = d.clone();
        return false;
      }
    }
    index.docs.push_back(meta.clone());
    return true;
  }));
  // Another download of the same document finished first (its files are the same bytes): its
  // entry stays, with whatever was changed on it meanwhile, and this one's files go.
  if (earlier) return std::move(*earlier);
  return meta;
}

Result<JsonText> download_cloud_doc(const CommandContext& ctx, std::int64_t remote_id,
                                    const std::optional<std::string>& category_id) {
  ZELT_TRY(DocMeta meta, import_cloud_doc(*ctx.state, remote_id, category_id));
  return meta_reply(meta);
}

Result<JsonText> download_original_file(const CommandContext& ctx, std::int64_t remote_id,
                                        const std::string& path) {
  AppState& state = *ctx.state;
  auto token = state.session_token();
  if (!token) return fail("not_logged_in");
  // The record's size is what tells a whole file from a cut one.
  ZELT_TRY(ServerDoc doc, api_get_doc(state, *token, remote_id));
  // A file the user saves gets the usual mode of a new file (0666 less the umask).
  ZELT_TRY_STATUS(
      api_download_original(state, *token, remote_id, doc.size, path_from_page(path), 0666));
  return JsonText{"true"};
}

}  // namespace zelt
