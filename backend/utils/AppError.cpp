#include "backend/utils/AppError.h"

namespace transmuto {

nlohmann::ordered_json AppError::ToJson() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  if (params.is_object() && !params.empty()) j["params"] = params;
  return j;
}

AppError AppError::FromJson(const nlohmann::json& j) {
  AppError e;
  e.code = j.value("code", "");
  if (j.contains("params") && j["params"].is_object()) {
    e.params = nlohmann::ordered_json::parse(j["params"].dump());
  }
  return e;
}

}  // namespace transmuto
