#include "backend/utils/AppError.h"

namespace transmuto {

nlohmann::ordered_json AppError::ToJson() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  if (params.is_object()) {
    // The long text behind an error stays in the engine (see ErrorCodes.h).
    nlohmann::ordered_json shown = params;
    shown.erase("details");
    if (!shown.empty()) j["params"] = std::move(shown);
  }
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
