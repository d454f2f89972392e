#pragma once
// Earlier versions kept one library: "index.json" with the document files directly under "docs".
// The first switch to an account without an index file moves them into that account's library.

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace zelt {

// Moves "index.json" to the index file of library `library` and the loose files under "docs"
// into its folder, when "index.json" is a file and the library has no index file. A small record
// naming the library is written first and removed last, so that a move killed half-way is
// completed by finish_legacy_library_move; one that cannot be written does not stop the move.
// Answers whether the index was moved, or the system's error of a rename or listing that failed
// (with the index moved, the record stays for the next start to finish the move).
Result<bool> move_legacy_library(const std::filesystem::path& data_dir, const std::string& library);

// Completes the move that the record names, if one was left half-way, then removes the record.
// Run at the start before any library is read. A record the system cannot read is kept and
// answered with the system's message ("cannot read <path>: <why>"): taken for no move, it would
// leave the loose files where no later start looks.
Status finish_legacy_library_move(const std::filesystem::path& data_dir);

}  // namespace zelt
