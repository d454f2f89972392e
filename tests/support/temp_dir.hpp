#pragma once
// A temporary directory removed with everything in it when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to a file below the directory, creating folders; returns its path.
  std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
  // Reads a whole file below the directory (empty when missing).
  std::string read(std::string_view relative) const;
  // Reads any whole file (empty when missing).
  static std::string read_file(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
};

// Whether files can be opened unnamed (O_TMPFILE) in the folder: not on every file system.
bool takes_unnamed_files(const std::filesystem::path& dir);

// Path of a committed fixture under tests/data.
std::filesystem::path test_data(std::string_view relative);

}  // namespace zelt::test
