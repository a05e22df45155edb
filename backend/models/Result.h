#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/utils/AppError.h"
#include "backend/utils/Error.h"

namespace transmuto {

// The envelope of every bridge answer: "success", then "data" when a value is set (also an empty
// text or list), then "error" when the call failed.
struct Result {
  bool success = false;
  std::optional<nlohmann::ordered_json> data;
  std::optional<AppError> error;
  // For a page of a longer list: how many items there are in all ("total", after "data").
  std::optional<std::int64_t> total;

  static Result Ok() { return Result{true, std::nullopt, std::nullopt, std::nullopt}; }
  static Result Ok(nlohmann::ordered_json value) {
    return Result{true, std::move(value), std::nullopt, std::nullopt};
  }
  static Result Fail(AppError err) {
    return Result{false, std::nullopt, std::move(err), std::nullopt};
  }
  static Result Fail(std::string code,
                     nlohmann::ordered_json params = nlohmann::ordered_json::object()) {
    return Fail(AppError{std::move(code), std::move(params)});
  }
  // The AppError inside `err` travels unchanged; any other error becomes `code` with the error's
  // text under `param_key`.
  static Result FromError(const Error& err, const std::string& code,
                          const std::string& param_key = "reason");
  static Result FromError(const Error& err, const std::string& code, const std::string& param_key,
                          const std::string& param_value);

  nlohmann::ordered_json ToJson() const;
  static Result FromJson(const nlohmann::json& j);
};

}  // namespace transmuto
