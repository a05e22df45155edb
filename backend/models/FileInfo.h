#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// One chosen file as the page sees it.
struct FileInfo {
  std::string path;  // The path, unchanged.
  std::string name;  // The last element of the path.
  std::int64_t size = 0;
  std::string format;                                                  // GetFileFormat of the name.
  nlohmann::ordered_json metadata = nlohmann::ordered_json::object();  // Left out when empty.

  nlohmann::ordered_json ToJson() const;
};

// The file's name, size and format; the error of reading its properties is returned unchanged.
ErrorOr<FileInfo> GetFileInfo(const std::string& path);

}  // namespace transmuto
