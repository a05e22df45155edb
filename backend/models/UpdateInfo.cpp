/*
 * Writes the update answer for the page: hasUpdate always, and every other field only when it
 * holds a non-empty text, a non-zero code or true.
 */
#include "backend/models/UpdateInfo.h"

namespace transmuto {

nlohmann::ordered_json UpdateInfo::ToJson() const {
  nlohmann::ordered_json j;
  j["hasUpdate"] = has_update;
  if (!version.empty()) j["version"] = version;
  if (version_code != 0) j["versionCode"] = version_code;
  if (!version_name.empty()) j["versionName"] = version_name;
  if (!description.empty()) j["description"] = description;
  if (!download_url.empty()) j["downloadUrl"] = download_url;
  if (!file_size.empty()) j["fileSize"] = file_size;
  // A false isForced is written as nothing at all.
  if (is_forced) j["isForced"] = true;
  if (!min_supported_version.empty()) j["minSupportedVersion"] = min_supported_version;
  return j;
}

}  // namespace transmuto
