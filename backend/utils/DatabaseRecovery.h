#pragma once

#include <string>

#include "backend/utils/Database.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Whether SQLite finds the file at `path` damaged: not a database at all, or failing its quick
// integrity check (a file cut short, overwritten pages). A file that is busy or locked by another
// process, or missing, is not damaged.
// The whole-file check reads every page, so its cost grows with the history; it is left out
// while the file and its write-ahead log are exactly as a clean close left them (same sizes and
// modification times, see RecordCleanClose). Anything that wrote to either since (a crash before
// the close, another program) brings the check back.
bool IsDamagedDatabase(const std::string& path);

// Notes, beside the file, the state a clean close left the database at `path` and its log in.
// Best effort: when the note cannot be written the next open simply checks the whole file.
void RecordCleanClose(const std::string& path);

// Opens `db` at `path` like Database::Open, but a damaged file (see IsDamagedDatabase) does not
// stop the program: it is kept aside, with its journal files, as
// "<path>.damaged-<YYYYmmdd-HHMMSS>" and a fresh database is created in its place. `kept_as`
// receives the kept file's path then, and stays empty otherwise. Any other failure (a locked
// file, a folder that cannot be written) is returned as it is.
Error OpenRecoveringDamage(Database& db, const std::string& path, std::string* kept_as);

}  // namespace transmuto
