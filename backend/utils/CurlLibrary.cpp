#include "backend/utils/CurlLibrary.h"

#include <mutex>
#include <string>

#include "backend/utils/SharedLibrary.h"

namespace transmuto {

// libcurl and the ~30 libraries it pulls in (TLS, HTTP/2, IDN, LDAP, Kerberos...) are needed
// only by the update check, yet linked into the program they were loaded and relocated at every
// start of the window and of the command line. So the HTTP client opens libcurl when it first
// sends a request; the build still uses libcurl's headers, so the function types below are the
// real declarations.

namespace {

ErrorOr<const CurlLibrary*> open() {
  const std::string name = TRANSMUTO_CURL_SONAME;
  auto fail = [&](const std::string& reason) {
    return Error::Make("cannot load libcurl (" + name + "): " + reason);
  };
  auto opened = SharedLibrary::Open(name);
  if (!opened.ok()) return fail(opened.error().text());
  SharedLibrary& so = *opened;
  static CurlLibrary lib{};
  so.Find("curl_global_init", lib.global_init);
  so.Find("curl_url", lib.url);
  so.Find("curl_url_set", lib.url_set);
  so.Find("curl_url_strerror", lib.url_strerror);
  so.Find("curl_url_cleanup", lib.url_cleanup);
  so.Find("curl_easy_init", lib.easy_init);
  so.Find("curl_easy_setopt", lib.easy_setopt);
  so.Find("curl_easy_perform", lib.easy_perform);
  so.Find("curl_easy_getinfo", lib.easy_getinfo);
  so.Find("curl_easy_strerror", lib.easy_strerror);
  so.Find("curl_easy_cleanup", lib.easy_cleanup);
  so.Find("curl_slist_append", lib.slist_append);
  so.Find("curl_slist_free_all", lib.slist_free_all);
  if (const std::string missing = so.Missing(); !missing.empty()) {
    return fail("it has no function " + missing);
  }
  if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("curl_global_init failed");
  return &lib;
}

}  // namespace

ErrorOr<const CurlLibrary*> LoadCurlLibrary() {
  static std::once_flag once;
  static ErrorOr<const CurlLibrary*> loaded = Error::Make("libcurl was not loaded");
  std::call_once(once, [] { loaded = open(); });
  return loaded;
}

}  // namespace transmuto
