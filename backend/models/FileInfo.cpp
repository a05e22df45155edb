#include "backend/models/FileInfo.h"

namespace transmuto {

nlohmann::ordered_json FileInfo::ToJson() const {
  nlohmann::ordered_json j;
  j["path"] = path;
  j["name"] = name;
  j["size"] = size;
  j["format"] = format;
  if (metadata.is_object() && !metadata.empty()) j["metadata"] = metadata;
  return j;
}

}  // namespace transmuto
