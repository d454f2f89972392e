#pragma once
// Files and folders of the data directory are the user's alone: folders 0700 and files 0600,
// whatever the umask or the mode bits of a file the user imports (a setuid source stays setuid
// under copy_file).

#include <filesystem>

#include "util/result.hpp"

namespace zelt {

// Creates the folder and its missing ancestors, each new one with mode 0700. Fails with the
// system's message when the folder is not there afterwards.
Status create_private_dirs(const std::filesystem::path& dir);

// create_private_dirs, and a folder that already stood there open to others (an older 0755) is
// made 0700; its ancestors are left as they are. Fails as create_private_dirs does, or with the
// system's message when the mode cannot be changed.
Status make_private_dir(const std::filesystem::path& dir);

// Takes the group's and others' bits from everything below dir: files end up at most 0600,
// folders 0700. For folders whose files another program (WebKit) creates with the umask's mode:
// the folder itself keeps others out, this keeps what lies in it private at rest too. Links are
// not followed. Goes on past a failure as far as it can, and answers the first (a listing, a
// change of mode); nothing there is none.
Status tighten_private_tree(const std::filesystem::path& dir);

// Copies `source` to `target`, which must not exist yet (it is created exclusively, mode 0600).
// On any failure the partial target is removed; the error is the system's message. With `flush`
// false the copy is not forced to disk yet: the caller calls sync_file before anything stored
// points at it, and can do other work while the disk catches up.
Status copy_to_private_file(const std::filesystem::path& source,
                            const std::filesystem::path& target, bool flush = true);

// Forces a file's data to disk (fsync). A file system that cannot (EINVAL) counts as done.
Status sync_file(const std::filesystem::path& path);

}  // namespace zelt
