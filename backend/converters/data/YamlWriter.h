#pragma once

#include <string>
#include <string_view>

#include "backend/converters/data/Value.h"
#include "backend/utils/Error.h"

namespace simdjson::dom {
class element;
}

namespace transmuto {

// Writes `value` as one block-style YAML document: four-space indentation, no document marker,
// no line folding, map keys sorted with runs of digits compared by value, doubles in their
// default text form, and strings quoted whenever they would read back as something else.
// Written by hand because this layout is part of the output format.
Error WriteYaml(const Value& value, std::string& out);
// The same for a parsed JSON document, written as it is: numbers as doubles, a repeated key
// with its last value.
Error WriteYaml(simdjson::dom::element json, std::string& out);

// Orders keys with runs of digits compared by numeric value ("item2" before "item10").
bool NaturalKeyLess(std::string_view a, std::string_view b);

}  // namespace transmuto
