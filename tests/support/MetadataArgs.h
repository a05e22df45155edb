#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace transmuto::testing {

// What FFmpeg is expected to get, before "-y", for each "metadata" choice: tags and chapters
// copied, or dropped (the streams' own tags too), or the location tags emptied.
inline std::vector<std::string> ExpectedMetadataArgs(const nlohmann::json& options) {
  const std::string mode = options.is_object() ? options.value("metadata", "keep") : "keep";
  if (mode == "removeAll") {
    return {"-map_metadata", "-1", "-map_metadata:s", "-1", "-map_chapters", "-1"};
  }
  std::vector<std::string> a = {"-map_metadata", "0", "-map_chapters", "0"};
  if (mode == "removeLocation") {
    for (const char* t : {"location", "location-eng", "com.apple.quicktime.location.ISO6709"}) {
      a.insert(a.end(), {"-metadata", std::string(t) + "=", "-metadata:s", std::string(t) + "="});
    }
  }
  return a;
}

}  // namespace transmuto::testing
