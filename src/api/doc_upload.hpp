#pragma once
// Uploading a library document's stored original to the cloud library.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

class AppState;
struct CloudAccount;
struct DocMeta;

// POST "docs" as a multipart form, to the account's service with its token: title, author,
// category_id (only for a category the service knows, as its number), and the stored original
// of the account's library as "file" named "<id>.<ext>". The new cloud document's id, or:
// "not_logged_in" when the account has no token (nothing read), "file_too_large" for an
// original over the cloud library's limit (nothing read), the system's message when the
// original cannot be read, the request core's errors, and "missing field `id`" for a reply
// whose doc has no id. Changes nothing locally.
Result<std::int64_t> api_upload_doc(AppState& state, const CloudAccount& account,
                                    const DocMeta& meta);

// The file part's content type, by the text after the last "." of the file name, lower-cased.
std::string upload_content_type(std::string_view file_name);

}  // namespace zelt
