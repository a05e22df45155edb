/*
 * Works out the per-user application-data folder from environment variables and derives the
 * database and log paths inside it. Every getter except AppDataDirPath creates the folders it
 * returns before returning them.
 */
#include "backend/config/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "backend/utils/FileUtils.h"

namespace transmuto::config {

namespace fs = std::filesystem;

namespace {

// An empty variable counts as unset, so LOCALAPPDATA set to "" falls through to XDG_DATA_HOME.
const char* envValue(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

std::string AppDataDirPath() {
  fs::path base;
  if (const char* local = envValue("LOCALAPPDATA")) {
    base = local;
  } else if (const char* xdg = envValue("XDG_DATA_HOME")) {
    base = xdg;
  } else if (const char* home = envValue("HOME")) {
    base = fs::path(home) / ".local" / "share";
  }
  // With no usable variable, base stays empty and the result is the relative path "Transmuto".
  return (base / "Transmuto").string();
}

ErrorOr<std::string> GetAppDataDir() {
  std::string dir = AppDataDirPath();
  if (Error err = MakeDirs(dir)) return err;
  return dir;
}

ErrorOr<std::string> GetDatabasePath() {
  auto dir = GetAppDataDir();
  if (!dir.ok()) return dir.error();
  // Only the folder is created here; the database file itself is neither created nor checked.
  return (fs::path(*dir) / "data.db").string();
}

ErrorOr<std::string> GetLogDir() {
  auto dir = GetAppDataDir();
  if (!dir.ok()) return dir.error();
  std::string logs = (fs::path(*dir) / "logs").string();
  if (Error err = MakeDirs(logs)) return err;
  return logs;
}

}  // namespace transmuto::config
