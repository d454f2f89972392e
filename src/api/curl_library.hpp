#pragma once
// libcurl, loaded the first time the program goes online rather than at every start: with the
// TLS, Kerberos, LDAP and SSH libraries it pulls in it costs each start several milliseconds,
// and most runs of zelt-invoke (an import, a look at the library) never use it.

#include <curl/curl.h>

#include "util/result.hpp"

namespace zelt {

// The entry points the program calls, named as in libcurl without the "curl_" prefix.
struct CurlLibrary {
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_mime_init) mime_init;
  decltype(&::curl_mime_free) mime_free;
  decltype(&::curl_mime_addpart) mime_addpart;
  decltype(&::curl_mime_name) mime_name;
  decltype(&::curl_mime_data) mime_data;
  decltype(&::curl_mime_filename) mime_filename;
  decltype(&::curl_mime_type) mime_type;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// The library, loaded and initialised (curl_global_init) by the first call; every later call
// gives the same table, or the same error when it could not be loaded.
Result<const CurlLibrary*> curl_library();

}  // namespace zelt
