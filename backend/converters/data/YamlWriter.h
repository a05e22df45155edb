#pragma once

#include <string>

#include "backend/converters/data/Value.h"
#include "backend/utils/Error.h"

namespace transmuto {

// Writes `value` as one block-style YAML document: four-space indentation, no document marker,
// no line folding, map keys sorted with runs of digits compared by value, doubles in their
// default text form, and strings quoted whenever they would read back as something else.
// Written by hand because this layout is part of the output format.
Error WriteYaml(const Value& value, std::string& out);

// Orders keys with runs of digits compared by numeric value ("item2" before "item10").
bool NaturalKeyLess(const std::string& a, const std::string& b);

}  // namespace transmuto
