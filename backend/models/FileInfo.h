#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace transmuto
