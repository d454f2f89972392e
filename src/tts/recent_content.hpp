#pragma once
// The parsed content of the few documents spoken last. The player asks for every chunk of a
// book one request at a time; reading and parsing a long book's content file for each request
// would cost tens of milliseconds, so the parsed content is kept in memory instead.
//
// An entry is used only while its file is unchanged (same inode, size and modification time)
// and only for the documents folder of the account asked last: an account switch empties the
// cache at its next use. Reprocessing and deleting a document drop its entry at once.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parse/content.hpp"

namespace zelt {

class AppState;

// The content of a document of library `library` (the one current when the caller looked the
// document up: read from the current account's folder instead, an account switched back and
// forth meanwhile would pair one account's entry with another's text), by its id as stored in
// the index (a plain file name); null when the file is missing or damaged, the system's message
// when it could not be read.
Result<std::shared_ptr<const DocContent>> recent_doc_content(AppState& state,
                                                             const std::string& library,
                                                             std::string_view doc_id);

// Drops the document's entry (its content file is about to change or go).
void forget_doc_content(AppState& state, std::string_view doc_id);

}  // namespace zelt
