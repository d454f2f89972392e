#pragma once
// The cloud library's commands: uploading a local document, listing the cloud documents,
// bringing one into the local library (as "r<remote id>", linked to it) and saving a cloud
// document's original file where the user chose.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "state/library_index.hpp"

namespace zelt {

class AppState;
struct CloudAccount;

// The document's DocMeta, linked to its new cloud copy; a linked document is answered as it is.
Result<JsonText> upload_doc(const CommandContext& ctx, const std::string& doc_id);

// Uploads `sent`, a document of `account`'s library as it stood when the upload began, and
// links the new cloud copy to it in that library, whichever library is current by then (the
// state's index, or the library's index file). Answers the entry as stored afterwards.
//
// What happened meanwhile is carried over: a rename, or a move to a category the service knows,
// is applied to the copy. A copy that cannot be linked is deleted again (as far as the service
// allows), so that neither a duplicate nor a document the user removed is left in the cloud:
// "not_found" when the document was deleted, the writer's error when the link cannot be stored,
// the reader's when that library's index file does not read (it is then not written). When
// another upload linked the document first, the entry is answered and this copy deleted.
// Requests after the upload go to the account's service with its token, or with the session's
// when that library is current again.
Result<DocMeta> upload_and_link(AppState& state, const CloudAccount& account, const DocMeta& sent);
// The second half of upload_and_link: links the cloud copy `remote_id` that the service made of
// `sent`, with the same answers and the same deletion of a copy that cannot be linked.
Result<DocMeta> link_cloud_copy(AppState& state, const CloudAccount& account, const DocMeta& sent,
                                std::int64_t remote_id);

// The service's records, all eight keys each, in the service's order.
Result<OrderedJson> list_cloud_docs(const CommandContext& ctx);

Result<JsonText> download_cloud_doc(const CommandContext& ctx, std::int64_t remote_id,
                                    const std::optional<std::string>& category_id);
// The work of download_cloud_doc: the DocMeta of the document linked to remote_id, downloaded,
// stored and parsed when there is none yet.
Result<DocMeta> import_cloud_doc(AppState& state, std::int64_t remote_id,
                                 const std::optional<std::string>& category_id);

Result<JsonText> download_original_file(const CommandContext& ctx, std::int64_t remote_id,
                                        const std::string& path);

}  // namespace zelt
