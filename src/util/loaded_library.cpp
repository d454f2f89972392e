#include "util/loaded_library.hpp"

#include <dlfcn.h>

namespace zelt {

Result<void*> open_library(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) return handle;
  const char* why = ::dlerror();
  return fail(why ? why : "unknown");
}

void* LibrarySymbols::find(const char* name) const {
  return ::dlsym(handle_, name);
}

}  // namespace zelt
