#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/models/Result.h"
#include "backend/services/AppService.h"

namespace transmuto {

// The one entry point both front ends use: a method name of the bound App object and its
// arguments as a JSON array, answered with a Result. Unknown methods and arguments of the wrong
// number or shape answer "ERR_INVALID_REQUEST" with a reason; nothing here throws.
class Bridge {
 public:
  explicit Bridge(AppService& app) : app_(app) {}

  Result Invoke(const std::string& method, const nlohmann::json& args);
  // Invoke with the arguments as JSON text, answered as one line of JSON.
  std::string InvokeJson(const std::string& method, const std::string& args_json);

  // The method names the bridge answers, in a stable order.
  static const std::vector<std::string>& Methods();

 private:
  AppService& app_;
};

}  // namespace transmuto
