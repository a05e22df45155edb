#pragma once

#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// The failure of writing, renaming or creating an output, with the system error `err` (an errno
// value): "<context>: <system text>", coded where a person can act on the cause:
//   ENAMETOOLONG          -> ERR_OUTPUT_NAME_TOO_LONG
//   ENOSPC, EDQUOT        -> ERR_DISK_FULL
//   EACCES, EPERM, EROFS  -> ERR_OUTPUT_NO_PERMISSION ("path": the folder of `path`)
// Any other error stays plain. An `err` of 0 (a caller that lost errno) reads "unknown error"
// rather than "Success".
Error OutputError(const std::string& context, int err, const std::string& path);

}  // namespace transmuto
