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

// The document's DocMeta, linked to its new cloud copy; a linked document is answered as it is.
Result<JsonText> upload_doc(const CommandContext& ctx, const std::string& doc_id);

// Records the cloud id of a document just uploaded. When the index cannot be saved the entry
// stays unlinked and the new cloud copy is deleted again (as far as the service allows), so a
// retry does not leave two; the writer's error is answered.
Status link_uploaded_doc(AppState& state, const std::string& doc_id, std::int64_t remote_id);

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
