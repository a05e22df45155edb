#pragma once

#include <cstdint>
#include <string>

#include "backend/models/FileInfo.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Input files larger than this many bytes are refused (500 MiB).
inline constexpr std::int64_t kMaxFileSize = 524288000;

// The lower-case extension of the path's last element without its dot; empty when that element
// has no dot or ends in one. Both "/" and "\" separate elements.
std::string GetFileFormat(const std::string& path);
// The file's name, size and format; the error of reading its properties is returned unchanged.
ErrorOr<FileInfo> GetFileInfo(const std::string& path);
// The check every input passes: exists ("ERR_FILE_NOT_FOUND"), at most kMaxFileSize bytes
// ("ERR_FILE_TOO_LARGE"), readable ("ERR_FILE_NO_PERMISSION"). Other failures are plain errors.
Error ValidateFile(const std::string& path);
// Creates the folder that would hold `path` (with parents, 0755); an existing folder is fine.
Error EnsureDir(const std::string& path);
// Creates `dir` with all missing parents, 0755; an existing folder is fine.
Error MakeDirs(const std::string& dir);
// The last element of a path ("/" or "\" separated).
std::string BaseName(const std::string& path);

}  // namespace transmuto
