#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace transmuto {

// One choice of a "select" option.
struct SelectOption {
  nlohmann::ordered_json value;
  std::string label_key;

  nlohmann::ordered_json ToJson() const;
};

// One option a converter accepts for a pair, described for the page.
struct ConversionOption {
  std::string key;                       // Key of the value in the request's options.
  std::string type;                      // "select", "bool", "int" or "string".
  std::string label_key;                 // "option.<name>.label".
  std::string desc_key;                  // "option.<name>.desc".
  nlohmann::ordered_json default_value;  // Always written.
  bool required = false;
  std::optional<double> min;          // Left out when absent.
  std::optional<double> max;          // Left out when absent.
  std::vector<SelectOption> options;  // Left out when empty.
  std::string validation;             // Left out when empty.

  nlohmann::ordered_json ToJson() const;
};

// A JSON number for a double: whole values are written without a fraction ("10000", not
// "10000.0"), the way the page and the command line expect them.
nlohmann::ordered_json NumberJson(double v);

}  // namespace transmuto
