#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace transmuto {

// The answer of an update check as the page receives it; empty fields are left out of the JSON.
struct UpdateInfo {
  bool has_update = false;
  std::string version;
  std::int64_t version_code = 0;
  std::string version_name;
  std::string description;
  std::string download_url;
  std::string file_size;
  bool is_forced = false;
  std::string min_supported_version;

  nlohmann::ordered_json ToJson() const;
};

}  // namespace transmuto
