#include "api/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace zelt {
namespace {

// libcurl's name since its version 4 interface (2006), the one the headers describe.
constexpr const char* kLibraryName = "libcurl.so.4";

Result<const CurlLibrary*> load() {
  // Kept for the life of the process: handles and URLs of the library may live until exit.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail(std::string("cannot load ") + kLibraryName + ": " + (why ? why : "unknown"));
  }
  static CurlLibrary lib;
  std::string missing;
  const auto bind = [&](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
    if (entry == nullptr) missing = name;
  };
  bind(lib.easy_strerror, "curl_easy_strerror");
  bind(lib.easy_init, "curl_easy_init");
  bind(lib.easy_reset, "curl_easy_reset");
  bind(lib.easy_cleanup, "curl_easy_cleanup");
  bind(lib.easy_setopt, "curl_easy_setopt");
  bind(lib.easy_perform, "curl_easy_perform");
  bind(lib.slist_append, "curl_slist_append");
  bind(lib.slist_free_all, "curl_slist_free_all");
  bind(lib.mime_init, "curl_mime_init");
  bind(lib.mime_free, "curl_mime_free");
  bind(lib.mime_addpart, "curl_mime_addpart");
  bind(lib.mime_name, "curl_mime_name");
  bind(lib.mime_data, "curl_mime_data");
  bind(lib.mime_filename, "curl_mime_filename");
  bind(lib.mime_type, "curl_mime_type");
  bind(lib.url, "curl_url");
  bind(lib.url_cleanup, "curl_url_cleanup");
  bind(lib.url_set, "curl_url_set");
  bind(lib.url_get, "curl_url_get");
  bind(lib.free, "curl_free");
  decltype(&::curl_global_init) global_init = nullptr;
  bind(global_init, "curl_global_init");
  if (!missing.empty()) return fail(std::string(kLibraryName) + " lacks " + missing);
  if (const CURLcode init = global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK)
    return fail(lib.easy_strerror(init));
  return &lib;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static const Result<const CurlLibrary*> loaded = load();
  return loaded;
}

}  // namespace zelt
