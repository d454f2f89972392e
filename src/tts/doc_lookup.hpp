#pragma once
// Document ids from the page name files only through the library index: the id is looked up
// first, and only an entry whose id is one plain file name leads to a content file.

#include <optional>
#include <string_view>

#include "state/library_index.hpp"

namespace zelt {

class AppState;

// The current account's entry for the id, or none when it is not in the index or its id could
// reach outside the documents folder.
std::optional<DocMeta> find_speakable_doc(AppState& state, std::string_view doc_id);

}  // namespace zelt
