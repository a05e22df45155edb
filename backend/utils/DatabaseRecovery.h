#pragma once

#include <string>

#include "backend/utils/Database.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Whether SQLite finds the file at `path` damaged: not a database at all, or failing its quick
// integrity check (a file cut short, overwritten pages). A file that is busy or locked by another
// process, or missing, is not damaged.
bool IsDamagedDatabase(const std::string& path);

// Opens `db` at `path` like Database::Open, but a damaged file (see IsDamagedDatabase) does not
// stop the program: it is kept aside, with its journal files, as
// "<path>.damaged-<YYYYmmdd-HHMMSS>" and a fresh database is created in its place. `kept_as`
// receives the kept file's path then, and stays empty otherwise. Any other failure (a locked
// file, a folder that cannot be written) is returned as it is.
Error OpenRecoveringDamage(Database& db, const std::string& path, std::string* kept_as);

}  // namespace transmuto
