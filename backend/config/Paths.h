#pragma once

#include <string>

#include "backend/utils/Error.h"

namespace transmuto::config {

// The per-user application-data folder, created (0755, with parents) on every call:
// $LOCALAPPDATA/Transmuto when LOCALAPPDATA is set, else $XDG_DATA_HOME/Transmuto, else
// ~/.local/share/Transmuto; the relative "Transmuto" when none of those can be found.
ErrorOr<std::string> GetAppDataDir();
// The folder path without creating anything.
std::string AppDataDirPath();
// <app data>/data.db.
ErrorOr<std::string> GetDatabasePath();
// <app data>/logs, created on every call.
ErrorOr<std::string> GetLogDir();

}  // namespace transmuto::config
