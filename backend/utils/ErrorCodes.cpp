/*
 * Packs a long detail text into a coded error's parameters under codes::kDetailsParam. The two
 * readers then recover that text or strip it again.
 */
#include "backend/utils/ErrorCodes.h"

namespace transmuto {

Error CodedError(const std::string& code, nlohmann::ordered_json params, std::string details) {
  // Any params that are not an object are replaced by an empty object so the details key can be
  // set; empty details are not added.
  if (!params.is_object()) params = nlohmann::ordered_json::object();
  if (!details.empty()) params[codes::kDetailsParam] = std::move(details);
  return Error::App(code, std::move(params));
}

std::string ErrorDetails(const Error& err) {
  const AppError* app = err.AsAppError();
  if (app == nullptr || !app->params.is_object()) return "";
  const auto it = app->params.find(codes::kDetailsParam);
  // A details value that is not a string counts as none.
  return it != app->params.end() && it->is_string() ? it->get<std::string>() : "";
}

nlohmann::ordered_json PublicParams(const AppError& app) {
  if (!app.params.is_object()) return nlohmann::ordered_json::object();
  nlohmann::ordered_json out = app.params;
  out.erase(codes::kDetailsParam);
  return out;
}

}  // namespace transmuto
