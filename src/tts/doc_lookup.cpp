/*
 * Resolves a document id to its index entry, refusing ids that are not a single plain file name.
 */
#include "tts/doc_lookup.hpp"

#include "state/app_state.hpp"

namespace zelt {

namespace {

// Rejects ".", "..", slashes and NUL bytes so the id cannot leave its folder.
bool is_plain_file_name(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<DocMeta> find_speakable_doc(AppState& state, std::string_view doc_id) {
  auto meta = state.find_doc_meta(doc_id);
  if (!meta || !is_plain_file_name(meta->id)) return std::nullopt;
  return meta;
}

}  // namespace zelt
