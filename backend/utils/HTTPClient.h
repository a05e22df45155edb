#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// Settings of one HTTP client; the defaults are the shipped ones.
struct HTTPClientOptions {
  // Limit for a whole exchange: connecting, sending and receiving the complete answer.
  std::chrono::milliseconds timeout{30000};
  // Bodies larger than this are refused, so a hostile endpoint cannot exhaust memory.
  std::size_t max_body_bytes = 4 << 20;
  // Extra certificate authorities to trust (a PEM file); empty for the system's store only.
  std::string ca_file;
};

// One GET at a time per call, over libcurl, with certificate verification on. Holds no state a
// request changes, so one client serves overlapping calls from several threads.
class HTTPClient {
 public:
  explicit HTTPClient(HTTPClientOptions options = {});

  // The body of a 200 answer. Errors: "failed to create request: ...", "failed to execute
  // request: ...", "failed to read response: ...", "unexpected status code: N, body: ...".
  ErrorOr<std::string> Get(const std::string& url,
                           const std::map<std::string, std::string>& headers = {}) const;

 private:
  HTTPClientOptions options_;
};

// "content-TYPE" -> "Content-Type": the canonical form of an HTTP header name.
std::string CanonicalHeaderKey(const std::string& name);

}  // namespace transmuto
