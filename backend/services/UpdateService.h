#pragma once

#include <string>

#include "backend/models/UpdateInfo.h"
#include "backend/utils/Error.h"
#include "backend/utils/HTTPClient.h"

namespace transmuto {

// Asks the update endpoint whether a newer version exists. Holds no state a check changes, so
// overlapping checks need no lock.
class UpdateService {
 public:
  // `base_url` is the endpoint's base address without a trailing slash; the shipped program
  // passes the configured one.
  UpdateService(std::string base_url, HTTPClientOptions http = {});

  // An unreachable endpoint, a timeout or a refused request is logged and fails with
  // ERR_NETWORK_ERROR, params "cause" (see UpdateFailureCause) and "reason" (the error's text);
  // an unreadable answer fails with "failed to parse response: ...".
  ErrorOr<UpdateInfo> CheckForUpdates() const;

  // The request address for a device identifier, query parameters sorted and form-encoded.
  std::string RequestURL(const std::string& client_id) const;

 private:
  std::string base_url_;
  HTTPClient client_;
};

// Decodes the endpoint's answer: keys matched regardless of case, unknown keys ignored, a value
// of the wrong type an error. Returns the UpdateInfo it stands for.
ErrorOr<UpdateInfo> ParseUpdateResponse(const std::string& body, bool* success_out = nullptr);

// Why a check failed, in one word the page translates: "unreachable", "timeout", "badStatus"
// or "badAnswer", from the text of the request's or the parser's error.
std::string UpdateFailureCause(const std::string& error_text);

// application/x-www-form-urlencoded escaping of one value.
std::string QueryEscape(const std::string& s);

}  // namespace transmuto
