#pragma once
// Libraries opened the first time they are needed rather than at every start, and kept open
// for the life of the process (what they hand out may live until exit).

#include <string>

#include "util/result.hpp"

namespace zelt {

// Opens `name` (a soname or a path) with every symbol bound now; the loader's reason when it
// cannot.
Result<void*> open_library(const std::string& name);

// Looks up entry points of an opened library into typed pointers, remembering the last name
// the library lacks.
class LibrarySymbols {
 public:
  explicit LibrarySymbols(void* handle) : handle_(handle) {}

  template <class F>
  void bind(F*& entry, const char* name) {
    entry = reinterpret_cast<F*>(find(name));
    if (entry == nullptr) missing_ = name;
  }

  // Empty when every bound name was found.
  const std::string& missing() const { return missing_; }

 private:
  void* find(const char* name) const;

  void* handle_;
  std::string missing_;
};

}  // namespace zelt
