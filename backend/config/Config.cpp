/*
 * Builds the process-wide configuration once from built-in defaults. A build can set the update
 * service address by defining TRANSMUTO_UPDATE_API_URL, and the temp folder goes under the
 * app-data folder.
 */
#include "backend/config/Config.h"

#include <filesystem>

#include "backend/config/Paths.h"

#ifndef TRANSMUTO_UPDATE_API_URL
#define TRANSMUTO_UPDATE_API_URL "https://updates.transmuto.example/wp-json/marbleforge/v1"
#endif

namespace transmuto::config {

namespace {

Config loadDefaultConfig() {
  Config c;
  c.update.api_url = TRANSMUTO_UPDATE_API_URL;
  auto dir = GetAppDataDir();
  // GetAppDataDir creates the folder, so the first Get() writes to disk; when that fails the path
  // falls back to the relative "temp".
  c.converter.temp_dir =
      dir.ok() ? (std::filesystem::path(*dir) / "temp").string() : std::string("temp");
  return c;
}

}  // namespace

const Config& Get() {
  static const Config kConfig = loadDefaultConfig();
  return kConfig;
}

}  // namespace transmuto::config
