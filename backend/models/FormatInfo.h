#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace transmuto {

// The descriptor of one format, as the converters register it.
struct FormatInfo {
  std::string id;
  std::string name;
  std::string category;
  std::string category_key;                 // "category.<category>".
  std::string description_key;              // "format.<id>.description".
  std::vector<std::string> extensions;      // With their dot.
  std::vector<std::string> can_convert_to;  // Target identifiers.
  std::string icon;

  nlohmann::ordered_json ToJson() const;
};

}  // namespace transmuto
