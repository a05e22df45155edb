/*
 * Builds and reads the answer envelope: FromError keeps an AppError as it is or wraps any other
 * error under a code, and ToJson and FromJson map the fields to and from JSON.
 */
#include "backend/models/Result.h"

namespace transmuto {

Result Result::FromError(const Error& err, const std::string& code, const std::string& param_key) {
  // The short form uses the error's own text as the parameter's value.
  return FromError(err, code, param_key, err.text());
}

Result Result::FromError(const Error& err, const std::string& code, const std::string& param_key,
                         const std::string& param_value) {
  // An AppError wins: the code and parameter given here are then ignored.
  if (const AppError* app = err.AsAppError()) return Fail(*app);
  nlohmann::ordered_json params;
  params[param_key] = param_value;
  return Fail(code, std::move(params));
}

nlohmann::ordered_json Result::ToJson() const {
  nlohmann::ordered_json j;
  j["success"] = success;
  if (data) j["data"] = *data;
  if (total) j["total"] = *total;
  if (error) j["error"] = error->ToJson();
  return j;
}

Result Result::FromJson(const nlohmann::json& j) {
  Result r;
  r.success = j.value("success", false);
  // nlohmann::json stores keys sorted, so the data re-parsed here into ordered_json keeps that
  // sorted order, not the order of the original text.
  if (j.contains("data")) r.data = nlohmann::ordered_json::parse(j["data"].dump());
  // A total that is missing or not an integer leaves the field unset.
  if (j.contains("total") && j["total"].is_number_integer()) r.total = j["total"].get<std::int64_t>();
  if (j.contains("error") && j["error"].is_object()) r.error = AppError::FromJson(j["error"]);
  return r;
}

}  // namespace transmuto
