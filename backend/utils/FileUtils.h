#pragma once

#include <cstdint>
#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// Input files larger than this many bytes are refused (500 MiB).
inline constexpr std::int64_t kMaxFileSize = 524288000;

// The lower-case extension of the path's last element without its dot; empty when that element
// has no dot or ends in one. Both "/" and "\" separate elements.
std::string GetFileFormat(const std::string& path);
// The check every input passes: exists ("ERR_FILE_NOT_FOUND"), is a regular file once links are
// followed ("ERR_NOT_REGULAR_FILE"), at most kMaxFileSize bytes ("ERR_FILE_TOO_LARGE"), readable
// ("ERR_FILE_NO_PERMISSION"). Other failures are plain errors.
Error ValidateFile(const std::string& path);
// Creates the folder that would hold `path` (with parents, 0755); an existing folder is fine.
Error EnsureDir(const std::string& path);
// Creates `dir` with all missing parents, 0755; an existing folder is fine.
Error MakeDirs(const std::string& dir);
// "<op> <path>: <system reason>", the reason starting in lower case ("stat /x: no such file").
// The one way the program words a failed system call.
std::string SystemErrorText(const std::string& op, const std::string& path, int err);
// "<op>: <system reason>", for a call that works on no path ("iconv: argument list too long").
std::string SystemErrorText(const std::string& op, int err);
// The last element of a path ("/" or "\" separated).
std::string BaseName(const std::string& path);

}  // namespace transmuto
