#pragma once

#include <curl/curl.h>

#include "backend/utils/Error.h"

namespace transmuto {

// The libcurl functions the HTTP client calls, looked up at run time.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_strerror) url_strerror;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// libcurl, opened and set up (curl_global_init) on the first call; later calls return the same
// functions, or the same error: "cannot load libcurl (<name>): <reason>".
ErrorOr<const CurlLibrary*> LoadCurlLibrary();

}  // namespace transmuto
