#pragma once
// One process at a time per data directory. Each process loads the library index, changes it
// and writes it whole, so two at once (the program and zelt-invoke, or two zelt-invoke runs)
// would drop each other's entries. Every process that opens a data directory holds this lock
// for as long as it runs.

#include <chrono>
#include <filesystem>

#include "util/result.hpp"

namespace zelt {

class DataDirLock {
 public:
  DataDirLock(DataDirLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DataDirLock& operator=(DataDirLock&&) = delete;
  DataDirLock(const DataDirLock&) = delete;
  ~DataDirLock();

 private:
  friend Result<DataDirLock> lock_data_dir(const std::filesystem::path&, std::chrono::milliseconds);
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_;
};

// Takes the lock on "<dir>/.lock" (created 0600 when missing), waiting up to `wait` while another
// process holds it. Fails with "the data directory <dir> is in use by another process" after
// the wait, or with the system's message when the lock file cannot be opened.
Result<DataDirLock> lock_data_dir(const std::filesystem::path& dir, std::chrono::milliseconds wait);

}  // namespace zelt
