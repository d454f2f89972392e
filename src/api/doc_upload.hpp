#pragma once
// Uploading a library document's stored original to the cloud library.

#include <cstdint>

#include "util/result.hpp"

namespace zelt {

class AppState;
struct DocMeta;

// The document's id on the service. "not_logged_in" without a session token.
Result<std::int64_t> api_upload_doc(AppState& state, const DocMeta& meta);

}  // namespace zelt
