/*
 * Turns option descriptors into JSON with camelCase keys, leaving out the bounds, choices and
 * validation when they are absent, and writing whole numbers without a fraction.
 */
#include "backend/models/ConversionOption.h"

#include <cmath>
#include <cstdint>

namespace transmuto {

nlohmann::ordered_json NumberJson(double v) {
  // The bound stays below 2^53, so every value that passes converts to int64 exactly; 10000.0
  // becomes 10000, while 2.5, NaN and infinities stay doubles.
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15) {
    return static_cast<std::int64_t>(v);
  }
  return v;
}

nlohmann::ordered_json SelectOption::ToJson() const {
  nlohmann::ordered_json j;
  j["value"] = value;
  j["labelKey"] = label_key;
  return j;
}

nlohmann::ordered_json ConversionOption::ToJson() const {
  nlohmann::ordered_json j;
  j["key"] = key;
  j["type"] = type;
  j["labelKey"] = label_key;
  j["descKey"] = desc_key;
  j["defaultValue"] = default_value;
  j["required"] = required;
  // The bounds go through NumberJson so that whole limits appear as integers.
  if (min) j["min"] = NumberJson(*min);
  if (max) j["max"] = NumberJson(*max);
  if (!options.empty()) {
    auto arr = nlohmann::ordered_json::array();
    for (const auto& o : options) arr.push_back(o.ToJson());
    j["options"] = std::move(arr);
  }
  if (!validation.empty()) j["validation"] = validation;
  return j;
}

}  // namespace transmuto
