#pragma once
// Writing a file that replaces another only once it is complete: the bytes go to a temporary
// file beside the target, are flushed to disk, and only then take the target's name. Until then
// the target keeps its old content; a write that fails or is dropped leaves no temporary file.
// Two writers of one target never mix their bytes: each has its own file, and the last one to
// take the name wins whole.
//
// The temporary file of `create` is opened unnamed in the target's folder (O_TMPFILE) where the
// file system allows it, so that a writer killed before its commit leaves nothing behind, even
// in a folder the user chose that no start-up sweep visits. It is linked under the target's name
// when whole, or, when that name is taken, under a temporary name that is at once renamed over
// it. Elsewhere, and for `create_in`, it is a sibling with a name of its own
// (".<target name>.<unique>.part", created exclusively, never through a link).

#include <sys/types.h>
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace zelt {

class ReplacingFile {
 public:
  // Creates the sibling with `mode` (the umask applies). Fails with the system's message, e.g.
  // when the target's folder does not exist.
  static Result<ReplacingFile> create(const std::filesystem::path& target, mode_t mode);
  // A file named "<stem>.<unique>.part" in `dir` whose target is named only at commit, for a
  // writer that learns where the bytes belong once it has them.
  static Result<ReplacingFile> create_in(const std::filesystem::path& dir, std::string_view stem,
                                         mode_t mode);
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ~ReplacingFile();  // removes the sibling unless committed

  Status write(std::string_view bytes);
  // Flushes, closes and renames the sibling over the target; the system's message on failure
  // (the sibling is then removed and the target left as it was).
  Status commit();
  // The same, onto `target` in place of the one given at creation.
  Status commit(const std::filesystem::path& target);

  // The temporary file's name; empty while it is unnamed.
  const std::filesystem::path& temporary_path() const { return temp_; }

 private:
  ReplacingFile(int fd, std::filesystem::path target, std::filesystem::path temp)
      : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}
  static Result<ReplacingFile> open_unique(const std::filesystem::path& dir,
                                           std::string_view prefix, std::filesystem::path target,
                                           mode_t mode);
  // Gives the unnamed file the target's name; the descriptor stays open.
  Status link_unnamed(const std::filesystem::path& target);
  void discard();

  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

}  // namespace zelt
