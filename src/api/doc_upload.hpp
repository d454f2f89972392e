#pragma once
// Uploading a library document's stored original to the cloud library.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

class AppState;
struct DocMeta;

// POST "docs" as a multipart form: title, author, category_id (only for a category the service
// knows, as its number), and the stored original as "file" named "<id>.<ext>". The new cloud
// document's id, or: "not_logged_in" without a session token (nothing read), "file_too_large"
// for an original over the cloud library's limit (nothing read), the system's message when the
// original cannot be read, the request core's errors, and "missing field `id`" for a reply
// whose doc has no id. Changes nothing locally.
Result<std::int64_t> api_upload_doc(AppState& state, const DocMeta& meta);

// The file part's content type, by the text after the last "." of the file name, lower-cased.
std::string upload_content_type(std::string_view file_name);

}  // namespace zelt
