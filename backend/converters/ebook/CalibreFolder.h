#pragma once

#include <filesystem>
#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// The private folder of one Calibre run: "transmuto-calibre-<pid>-XXXXXX" in the temporary
// folder, only this user may enter it (0700), and it is removed with everything in it when the
// object goes. The pid in the name tells a later run whether the program that made it still runs.
class CalibreFolder {
 public:
  CalibreFolder() = default;
  ~CalibreFolder();
  CalibreFolder(const CalibreFolder&) = delete;
  CalibreFolder& operator=(const CalibreFolder&) = delete;

  Error Create();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Removes the Calibre folders in `dir` that a process which no longer runs left behind (a killed
// program, a power cut): only folders of this user named as CalibreFolder names them, not links.
// Returns how many it removed.
int RemoveStaleCalibreFolders(const std::filesystem::path& dir);

// The folder CalibreFolder::Create makes its folders in.
std::filesystem::path CalibreFolderBase();

}  // namespace transmuto
