#pragma once
// A save of several state files (settings and session, with the index) as one change, and the
// settling at start of such a save that was killed between its renames.
//
// Before its first rename the save links each file it replaces (all but the last) under a name
// of its own ("<target>.old.tmp") and then writes and flushes its record ("save-record.tmp"):
// each target's name, the SHA-256 of its new file and of the file it replaces, and the name of
// that file's link. The record is the proof: the settling changes a target only where the
// record names it and the file standing there is the one it names. Other
// names of that form (a link or a file a user left, an earlier version's links) prove nothing
// and only their names go.

#include <filesystem>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zelt {

// Renames each written file over its target (all in one folder), in order, as one change: when a
// rename fails, the targets already replaced get their earlier files back, so that the failure,
// which is answered, changes no file; a save killed at any instant is completed or taken back
// whole by finish_interrupted_save, which runs first (for one file too). Where the file system
// makes no links, the files are renamed in order without a record (see save_together.cpp for what
// that loses). A system error while the record is made (a full disk, EIO) fails the save with every
// target as it was.
Status replace_together(std::vector<PendingJsonFile>& files);

// Settles what a save of several files in `dir` left: with a record that reads, a save whose
// every target holds its new file was complete; else each target that holds its recorded new
// file gets back the file it replaced from its link, or is removed where the record says the
// save made it. Then every name of the save's form goes (files, links and empty folders; a
// folder with something in it stays, and later saves link beside it), the record last. Every
// step may be killed and run again. A failure (a put-back that fails, a record that cannot be
// read or a folder that cannot be listed for a system error) is answered with the record and links
// kept for the next try; the start-up runs it before any state file is read, and every save of a
// state file (of one file too) before it changes one: a save that cannot settle a record fails and
// changes nothing.
Status finish_interrupted_save(const std::filesystem::path& dir);

// Whether a file name in the data directory is one of the names a save of several files keeps
// (its record, its links), which only finish_interrupted_save removes.
bool is_save_record(std::string_view name);

}  // namespace zelt
