/*
 * Builds option descriptors and reads option values from a request's JSON options. Each reader
 * uses a value only when it has the expected JSON type and otherwise returns the caller's default.
 */
#include "backend/converters/Converter.h"

#include <cmath>

namespace transmuto {

namespace {

// Null options (a request without any) and non-object values behave like an empty object, so every
// reader then returns its default.
const nlohmann::json* find(const Options& options, const std::string& key) {
  if (!options.is_object()) return nullptr;
  auto it = options.find(key);
  return it == options.end() ? nullptr : &*it;
}

}  // namespace

ConversionOption MakeOption(std::string key, std::string type, const std::string& name,
                            nlohmann::ordered_json default_value) {
  ConversionOption o;
  o.key = std::move(key);
  o.type = std::move(type);
  // For name "bitrate" the keys are "option.bitrate.label" and "option.bitrate.desc"; `name` is
  // separate from `key`, so two options may share texts.
  o.label_key = "option." + name + ".label";
  o.desc_key = "option." + name + ".desc";
  o.default_value = std::move(default_value);
  return o;
}

std::string OptionString(const Options& options, const std::string& key, const std::string& def) {
  const auto* v = find(options, key);
  return (v != nullptr && v->is_string()) ? v->get<std::string>() : def;
}

bool OptionBool(const Options& options, const std::string& key, bool def) {
  const auto* v = find(options, key);
  return (v != nullptr && v->is_boolean()) ? v->get<bool>() : def;
}

long long OptionInt(const Options& options, const std::string& key, long long def) {
  const auto* v = find(options, key);
  if (v == nullptr) return def;
  if (v->is_number_integer()) return v->get<long long>();
  // A float is truncated toward zero: 2.9 gives 2 and -2.9 gives -2. The 9e18 bound stays below
  // the long long maximum (about 9.22e18), so the cast cannot overflow. NaN, infinities and larger
  // values give the default, as does text such as "5".
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && std::fabs(d) < 9.0e18) return static_cast<long long>(d);
  }
  return def;
}

}  // namespace transmuto
