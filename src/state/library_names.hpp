#pragma once
// The names an account's library goes by on disk. A library is named for the service's origin and
// the user id, so that accounts of two services with the same id never share one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

// The first 16 hex digits of the SHA-256 of the service's origin (http_origin; the URL as written
// when it has none): short, fixed in length and safe in a file name whatever the address holds.
std::string server_tag(std::string_view server_url);

// "0" for the signed-out library (user id 0, whatever the server); else the server's tag, "-" and
// the user id in decimal.
std::string library_name(std::string_view server_tag, std::uint64_t user_id);

// "index-<library name>.json" in the data directory.
std::filesystem::path index_file_path(const std::filesystem::path& data_dir,
                                      std::string_view library_name);
// The copy of an index file kept from before its last replacement: "index-<library name>.json"
// gives "index-<library name>.prev.json".
std::filesystem::path previous_index_path(const std::filesystem::path& index_file);
// "docs/<library name>" in the data directory.
std::filesystem::path library_docs_dir(const std::filesystem::path& data_dir,
                                       std::string_view library_name);

// Earlier versions named an account's library by the user id alone: "index-<id>.json" and
// "docs/<id>". Renames those of signed-in accounts (ids from 1) to the names of the libraries on
// server_url, so that nothing moves for a user who never changed servers. An account's index and
// documents folder move as a pair: when either keyed name is taken, both stay where they are
// (and the keyed library keeps its files), except that a move killed between its renames (the
// index at its new name, the folder only at its old one) is completed. Renaming makes it run
// once. A listing or a rename the system fails is answered (the start ends with it); what did
// not move then moves at the next start.
Status adopt_unkeyed_libraries(const std::filesystem::path& data_dir, std::string_view server_url);

}  // namespace zelt
