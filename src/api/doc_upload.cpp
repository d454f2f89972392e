#include "api/doc_upload.hpp"

#include "state/app_state.hpp"

namespace zelt {

// Provisional until the cloud library lands: only the sign-in check is real.
Result<std::int64_t> api_upload_doc(AppState& state, const DocMeta&) {
  if (!state.session_token()) return fail("not_logged_in");
  return fail("not_implemented");
}

}  // namespace zelt
