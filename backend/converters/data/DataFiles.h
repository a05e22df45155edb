#pragma once

#include <string>
#include <string_view>

#include "backend/utils/Error.h"

namespace transmuto {

// The whole file as bytes; the error names the path and the system's reason.
ErrorOr<std::string> ReadWholeFile(const std::string& path);
// Creates or truncates `path` (permissions 0644 before the umask) and writes all of `bytes`.
Error WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace transmuto
