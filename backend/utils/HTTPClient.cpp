/*
 * Makes single HTTP or HTTPS GET requests through the function table that LoadCurlLibrary returns;
 * every curl call goes through that table. Get first checks the URL with curl's URL parser, then
 * builds the header list and sets up one easy handle. The body streams through onData into a
 * buffer with a size limit. The curl result code and the status are then mapped to the wrapped
 * error texts. unique_ptrs own the handle, the list and the parsed URL, so each is released on
 * every return.
 */
#include "backend/utils/HTTPClient.h"

#include <cctype>
#include <memory>

#include "backend/utils/CurlLibrary.h"

namespace transmuto {

namespace {

// Shared between Get and onData. too_large separates a refusal for size from other write errors.
struct Body {
  std::string data;
  std::size_t limit = 0;
  bool too_large = false;
};

std::size_t onData(char* ptr, std::size_t size, std::size_t nmemb, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * nmemb;
  // The check comes before the append, so data never exceeds limit. With a limit of 4194304,
  // 4194000 bytes held and a chunk of 1000 bytes, 4195000 is over the limit and the chunk is
  // refused.
  if (body->data.size() + n > body->limit) {
    body->too_large = true;
    return 0;  // Makes curl stop with a write error.
  }
  body->data.append(ptr, n);
  return n;
}

// The cleanup functions come from the loaded table, so each deleter keeps a pointer to it.
struct CurlDeleter {
  const CurlLibrary* lib;
  void operator()(CURL* c) const { lib->easy_cleanup(c); }
};
struct ListDeleter {
  const CurlLibrary* lib;
  void operator()(curl_slist* l) const { lib->slist_free_all(l); }
};
struct UrlDeleter {
  const CurlLibrary* lib;
  void operator()(CURLU* u) const { lib->url_cleanup(u); }
};

}  // namespace

std::string CanonicalHeaderKey(const std::string& name) {
  std::string out = name;
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    // The next character is raised only after a '-', and the first one is always raised:
    // "x-forwarded-for" becomes "X-Forwarded-For".
    upper = c == '-';
  }
  return out;
}

HTTPClient::HTTPClient(HTTPClientOptions options) : options_(std::move(options)) {}

ErrorOr<std::string> HTTPClient::Get(const std::string& url,
                                     const std::map<std::string, std::string>& headers) const {
  auto loaded = LoadCurlLibrary();
  if (!loaded.ok()) return Error::Wrap("failed to create request", loaded.error());
  const CurlLibrary* lib = *loaded;
  {
    // Used only to validate the URL; the block ends before the transfer, and curl reads the URL
    // again through CURLOPT_URL.
    std::unique_ptr<CURLU, UrlDeleter> parsed(lib->url(), UrlDeleter{lib});
    const CURLUcode rc = lib->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK) {
      return Error::Wrap("failed to create request",
                         Error::Make("parse \"" + url + "\": " + lib->url_strerror(rc)));
    }
  }
  std::unique_ptr<CURL, CurlDeleter> curl(lib->easy_init(), CurlDeleter{lib});
  if (!curl) return Error::Wrap("failed to create request", Error::Make("cannot start libcurl"));

  std::unique_ptr<curl_slist, ListDeleter> list(nullptr, ListDeleter{lib});
  for (const auto& [name, value] : headers) {
    const std::string line = CanonicalHeaderKey(name) + ": " + value;
    // slist_append returns the head of the grown list. Releasing first stops reset from freeing
    // the old list, which the new head still contains.
    list.reset(lib->slist_append(list.release(), line.c_str()));
  }
  Body body;
  body.limit = options_.max_body_bytes;
  char error_buf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  const auto setopt = lib->easy_setopt;
  setopt(c, CURLOPT_URL, url.c_str());
  setopt(c, CURLOPT_HTTPGET, 1L);
  setopt(c, CURLOPT_HTTPHEADER, list.get());
  // The default of 30000 ms covers the whole transfer, redirects included.
  setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  // Without this, curl's timeouts may use signals, which a program with several threads cannot
  // allow.
  setopt(c, CURLOPT_NOSIGNAL, 1L);
  setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  setopt(c, CURLOPT_MAXREDIRS, 10L);
  // The redirect list is narrowed too, so a redirect cannot switch to another scheme.
  setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
  // An empty string asks for every encoding curl can decode. onData then receives decoded bytes,
  // so the limit applies to the decoded body.
  setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  setopt(c, CURLOPT_WRITEFUNCTION, onData);
  setopt(c, CURLOPT_WRITEDATA, &body);
  setopt(c, CURLOPT_ERRORBUFFER, error_buf);

  const CURLcode rc = lib->easy_perform(c);
  auto describe = [&](CURLcode code) {
    std::string text = error_buf[0] != '\0' ? error_buf : lib->easy_strerror(code);
    return "Get \"" + url + "\": " + text;
  };
  // onData returning 0 surfaces as CURLE_WRITE_ERROR. too_large shows that it was this limit, not
  // some other write failure.
  if (rc == CURLE_WRITE_ERROR && body.too_large) {
    return Error::Wrap("failed to read response",
                       Error::Make("body larger than " + std::to_string(body.limit) + " bytes"));
  }
  if (rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE) {
    return Error::Wrap("failed to read response", Error::Make(describe(rc)));
  }
  if (rc != CURLE_OK) return Error::Wrap("failed to execute request", Error::Make(describe(rc)));
  long status = 0;
  lib->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Only 200 succeeds; any other status, 2xx included, is an error carrying the received body.
  if (status != 200) {
    return Error::Make("unexpected status code: " + std::to_string(status) +
                       ", body: " + body.data);
  }
  return std::move(body.data);
}

}  // namespace transmuto
