#pragma once
// The cloud library's read requests: the document list, one document's record, and its original
// file, which is streamed to disk and never held whole in memory.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/server_doc.hpp"
#include "util/result.hpp"

namespace zelt {

class AppState;

// The largest original the cloud library moves in either direction: 1 GiB.
inline constexpr std::uint64_t kMaxCloudFileBytes = std::uint64_t{1} << 30;
// An original whose body is not the length its record or reply promised.
inline constexpr std::string_view kDownloadIncomplete = "download_incomplete";

// GET "docs".
Result<std::vector<ServerDoc>> api_list_docs(AppState& state, const std::string& token);
// GET "docs/<remote id>": the record of the reply's doc.
Result<ServerDoc> api_get_doc(AppState& state, const std::string& token, std::int64_t remote_id);

// GET "docs/<remote id>/file" into `target`, which is replaced only by the whole file (see
// ReplacingFile; a new file gets `mode`, less the umask). Only a 2xx reply is the file, and only
// when its length is the record's size (`record_size`, when given and not negative; 0 is an
// empty original) and the reply's Content-Length (when given); without a record size an empty
// body is not the file. Errors: the client's short texts ("error sending request" also for a
// body cut short of its Content-Length), the status description of a 400..599 reply,
// "http_<status>" for any other reply that is not 2xx, "download_incomplete" for a body of
// another length than promised (or empty with no record size), "file_too_large" past max_bytes, or
// the system's message when the file cannot be written. Whatever fails, the target stays as it was.
Status api_download_original(AppState& state, const std::string& token, std::int64_t remote_id,
                             std::optional<std::int64_t> record_size,
                             const std::filesystem::path& target, mode_t mode,
                             std::uint64_t max_bytes = kMaxCloudFileBytes);

// "HTTP status client error (404 Not Found)", "HTTP status server error (502 Bad Gateway)": a
// 400..599 status as the HTTP client describes it, with the standard reason phrase.
std::string http_status_description(long status);

}  // namespace zelt
