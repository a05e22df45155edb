/*
 * Writes a format descriptor as JSON with camelCase keys in a fixed order; extensions and targets
 * become arrays.
 */
#include "backend/models/FormatInfo.h"

namespace transmuto {

nlohmann::ordered_json FormatInfo::ToJson() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["name"] = name;
  j["category"] = category;
  j["categoryKey"] = category_key;
  j["descriptionKey"] = description_key;
  j["extensions"] = extensions;
  j["canConvertTo"] = can_convert_to;
  j["icon"] = icon;
  return j;
}

}  // namespace transmuto
