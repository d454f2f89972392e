#pragma once
// The local library's document commands: the list (with its counter repair), opening a
// document, renaming, moving to a category, deleting and keeping the reading position. A change
// to a document linked to the cloud library is repeated on the service as a best effort: the
// local change stands whatever the service answers.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_table.hpp"

namespace zelt {

// Every entry of the index in index order. Entries whose nChars or nChunks is still 0 get them
// from their content file first (saved only when a counter was written).
Result<JsonText> list_docs(const CommandContext& ctx);

// The document's metadata as it stood before this opening, its table of contents and its
// chunks, each with the stretches the speech rules cut appended to its omitted list; stamps
// lastOpenedAt and saves. The content file is only read.
Result<JsonText> get_doc(const CommandContext& ctx, const std::string& doc_id);

Result<JsonText> rename_doc(const CommandContext& ctx, const std::string& doc_id,
                            const std::string& title);
Result<JsonText> set_doc_category(const CommandContext& ctx, const std::string& doc_id,
                                  const std::optional<std::string>& category_id);
Result<JsonText> delete_doc(const CommandContext& ctx, const std::string& doc_id, bool also_remote);
Result<JsonText> save_progress(const CommandContext& ctx, const std::string& doc_id,
                               std::uint32_t chunk, double sec);

}  // namespace zelt
