#pragma once
// Earlier versions kept one library: "index.json" with the document files directly under "docs".
// The first switch to an account without an index file moves them into that account's library:
// the index, then the loose files. The index is the library's once it has moved, whatever the
// move of the files answers.

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace zelt {

// Moves "index.json" to the index file of library `library`, when "index.json" is a file and the
// library has no index file. A small record naming the library is written first and removed by
// move_legacy_files, so that a move killed half-way is completed by finish_legacy_library_move;
// one that cannot be written does not stop the move. Answers whether the index was moved, or the
// system's error of the rename that failed (nothing moved, the record gone).
Result<bool> move_legacy_index(const std::filesystem::path& data_dir, const std::string& library);

// After move_legacy_index moved the index: moves the loose files under "docs" into the library's
// folder, then removes the record. A listing or a rename the system fails is answered, and the
// record stays for the next start to finish the move.
Status move_legacy_files(const std::filesystem::path& data_dir, const std::string& library);

// Completes the move that the record names, if one was left half-way, then removes the record.
// Run at the start before any library is read. A record the system cannot read is kept and
// answered with the system's message ("cannot read <path>: <why>"): taken for no move, it would
// leave the loose files where no later start looks.
Status finish_legacy_library_move(const std::filesystem::path& data_dir);

}  // namespace zelt
