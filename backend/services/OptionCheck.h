#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "backend/utils/Error.h"

namespace transmuto {

// Checks one "--set KEY=VALUE" against the option descriptors of a conversion pair (the JSON that
// GetConversionOptions answers) and returns the value in the JSON type the converter reads: a
// choice's own value for a select (so "--set sampleRate=44100" finds the choice "44100"), a
// boolean, a whole number within the option's range, or the text as typed. The error names the
// option and what it accepts. The window's requests are not checked here: the engine reads them
// leniently, falling back to defaults.
ErrorOr<nlohmann::json> CheckSetting(const nlohmann::ordered_json& descriptors,
                                     const std::string& key, const std::string& raw);

// The same check for a value that arrives as JSON (a preset's): a text is checked as typed, a
// number or true/false as its JSON text; null, lists and objects are refused.
ErrorOr<nlohmann::json> CheckOptionValue(const nlohmann::ordered_json& descriptors,
                                         const std::string& key, const nlohmann::json& value);

}  // namespace transmuto
