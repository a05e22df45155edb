#pragma once

#include <string>
#include <vector>

#include "backend/utils/Error.h"

namespace transmuto {

// The regular files inside `dir` and its sub-folders, sorted by path (byte order). Entries whose
// name starts with "." are skipped with everything below them; links to folders are not
// followed (a link to a file is listed), so a loop of links cannot make the walk endless. `dir`
// itself may be a link. A folder that cannot be read is an error naming it; a sub-folder that
// cannot be read is skipped, and named in `unreadable` when it is given.
ErrorOr<std::vector<std::string>> ListFilesInFolder(const std::string& dir,
                                                    std::vector<std::string>* unreadable = nullptr);

}  // namespace transmuto
