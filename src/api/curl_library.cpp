/*
 * Loads libcurl at run time, once per process, binds each entry point the program calls into a
 * static table, and initialises the library before handing the table out. load opens the library,
 * binds every name through LibrarySymbols, fails if any are missing, then runs curl_global_init.
 * curl_library keeps that outcome, table or error, in a function-local static, so the library is
 * never retried.
 */
#include "api/curl_library.hpp"

#include <string>

#include "util/loaded_library.hpp"

namespace zelt {
namespace {

// libcurl's name since its version 4 interface (2006), the one the headers describe.
constexpr const char* kLibraryName = "libcurl.so.4";

Result<const CurlLibrary*> load() {
  // Kept for the life of the process: handles and URLs of the library may live until exit.
  auto handle = open_library(kLibraryName);
  // A failed open returns before the static table below is first constructed.
  if (!handle) return fail(std::string("cannot load ") + kLibraryName + ": " + handle.error());
  static CurlLibrary lib;
  LibrarySymbols symbols(*handle);
  symbols.bind(lib.easy_strerror, "curl_easy_strerror");
  symbols.bind(lib.easy_init, "curl_easy_init");
  symbols.bind(lib.easy_reset, "curl_easy_reset");
  symbols.bind(lib.easy_cleanup, "curl_easy_cleanup");
  symbols.bind(lib.easy_setopt, "curl_easy_setopt");
  symbols.bind(lib.easy_perform, "curl_easy_perform");
  symbols.bind(lib.slist_append, "curl_slist_append");
  symbols.bind(lib.slist_free_all, "curl_slist_free_all");
  symbols.bind(lib.mime_init, "curl_mime_init");
  symbols.bind(lib.mime_free, "curl_mime_free");
  symbols.bind(lib.mime_addpart, "curl_mime_addpart");
  symbols.bind(lib.mime_name, "curl_mime_name");
  symbols.bind(lib.mime_data, "curl_mime_data");
  symbols.bind(lib.mime_filename, "curl_mime_filename");
  symbols.bind(lib.mime_type, "curl_mime_type");
  symbols.bind(lib.url, "curl_url");
  symbols.bind(lib.url_cleanup, "curl_url_cleanup");
  symbols.bind(lib.url_set, "curl_url_set");
  symbols.bind(lib.url_get, "curl_url_get");
  symbols.bind(lib.free, "curl_free");
  // Bound to a local rather than the table, because it is called only here, once.
  decltype(&::curl_global_init) global_init = nullptr;
  symbols.bind(global_init, "curl_global_init");
  // Checked after every bind has been tried, so a single error reports what symbols.missing()
  // collected.
  if (!symbols.missing().empty())
    return fail(std::string(kLibraryName) + " lacks " + symbols.missing());
  // The freshly bound easy_strerror turns the init code into the error text.
  if (const CURLcode init = global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK)
    return fail(lib.easy_strerror(init));
  return &lib;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  // A function-local static runs load once, even when the first calls race, and a failure is
  // cached like a success.
  static const Result<const CurlLibrary*> loaded = load();
  return loaded;
}

}  // namespace zelt
