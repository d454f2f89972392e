#pragma once
// Commands that bring a file into the library and parse a stored document again.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "parse/pipeline.hpp"
#include "state/doc_staging.hpp"

namespace zelt {

// "l" or "c", the wall-clock time in nanoseconds, and four hex digits of it modulo 65521.
// Never repeats within the process, even within one clock step.
std::string new_local_id(std::string_view prefix);
// The id for the number n: the prefix, n in decimal, n modulo 65521 as four hex digits.
std::string format_local_id(std::string_view prefix, unsigned __int128 n);

// The largest file import_doc takes: 1 GiB; a larger one fails with "file_too_large" before
// anything is copied.
inline constexpr std::uintmax_t kMaxImportBytes = std::uintmax_t{1} << 30;

// Runs parse_document on the blocking pool and waits for it, so command workers stay free.
// `meanwhile`, when given, runs on the calling thread while the parse runs.
Result<ParsedDoc> parse_on_blocking_pool(std::filesystem::path path, SkipConfig skip,
                                         std::uint64_t max_len,
                                         const std::function<void()>& meanwhile = {});

// The stored copy is named by the document's id, so a document without a title of its own comes
// back from its reader titled by that id: as the copy's name, or (PDF) that name tidied.
bool has_stored_name_title(const std::string& title, const std::filesystem::path& original);

// A new document's files, written into `staged`, enter library `owner`: under one save `add`
// puts its entry `id` into the index (answering false leaves the index as it is, and nothing
// more happens), then the files move into place. Fails with "account_changed" when another
// library is current, or with the writer's error: the staged files then go with `staged`, and
// nothing else changed. Files that cannot be placed take the entry out again (or, when that
// cannot be saved either, wait for the next start to put them in place).
Status add_staged_doc(AppState& state, const std::string& owner, const std::string& id,
                      StagedDocFiles& staged, const std::function<bool(Index&)>& add);

Result<JsonText> import_doc(const CommandContext& ctx, const std::string& path,
                            const std::optional<std::string>& category_id, bool upload);
Result<JsonText> reprocess_doc(const CommandContext& ctx, const std::string& doc_id);

}  // namespace zelt
