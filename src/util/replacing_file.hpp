#pragma once
// Writing a file that replaces another only once it is complete: the bytes go to a temporary
// sibling of the target with a name of its own (".<target name>.<unique>.part", created
// exclusively, never through a link), are flushed to disk, and the sibling is then renamed over
// the target. Until then the target keeps its old content; a write that fails or is dropped
// removes the sibling. Two writers of one target never mix their bytes: each has its own
// sibling, and the last rename wins whole.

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

  const std::filesystem::path& temporary_path() const { return temp_; }

 private:
  ReplacingFile(int fd, std::filesystem::path target, std::filesystem::path temp)
      : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}
  static Result<ReplacingFile> open_unique(const std::filesystem::path& dir,
                                           std::string_view prefix, std::filesystem::path target,
                                           mode_t mode);
  void discard();

  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

}  // namespace zelt
