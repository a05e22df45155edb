#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace transmuto {

// A coded error that the page explains in its own words: a stable code and named parameters.
// As an error value its text is the bare code.
struct AppError {
  std::string code;
  nlohmann::ordered_json params = nlohmann::ordered_json::object();

  // "code" first, then "params" unless there are none.
  nlohmann::ordered_json ToJson() const;
  static AppError FromJson(const nlohmann::json& j);
};

// The codes raised by the back end.
namespace codes {
inline constexpr const char* kFileNotFound = "ERR_FILE_NOT_FOUND";
inline constexpr const char* kFileTooLarge = "ERR_FILE_TOO_LARGE";
inline constexpr const char* kFileNoPermission = "ERR_FILE_NO_PERMISSION";
inline constexpr const char* kNotRegularFile = "ERR_NOT_REGULAR_FILE";
inline constexpr const char* kUnsupportedFormat = "ERR_UNSUPPORTED_FORMAT";
inline constexpr const char* kConversionFailed = "ERR_CONVERSION_FAILED";
inline constexpr const char* kNoFiles = "ERR_NO_FILES";
inline constexpr const char* kNoTargetFormat = "ERR_NO_TARGET_FORMAT";
inline constexpr const char* kInvalidRequest = "ERR_INVALID_REQUEST";
inline constexpr const char* kNetworkError = "ERR_NETWORK_ERROR";
}  // namespace codes

}  // namespace transmuto
