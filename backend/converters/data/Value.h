#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace transmuto {

// A generic document tree shared by the JSON and YAML paths.
struct Value;
using Array = std::vector<Value>;
// Entries in document order; writers sort them. A key that repeats keeps its last value.
using Object = std::vector<std::pair<std::string, Value>>;

// A mapping with a key that is not a string (YAML allows it; JSON cannot write it).
struct NonStringKeyedMap {
  std::string first_key;  // The offending key as written, for the error text.
};

struct Value {
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object,
               NonStringKeyedMap>
      v = nullptr;
};

}  // namespace transmuto
